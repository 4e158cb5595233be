/*
 * Runs work beside the pumping thread in two ways: BackgroundWork starts a thread and its
 * destructor waits for it without limit, while RunWhileProgressing hands its work to a thread it
 * may abandon. Both wait through WaitWhileProgressing, which pumps in short slices and gives up
 * only when progress() stops changing.
 */
#include "common/background_work.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vandrel {

BackgroundWork::BackgroundWork(std::function<void()> work, MessagePump& pump) : work_(std::move(work)), pump_(pump) {
    thread_.reset(::CreateThread(nullptr, 0, Run, this, 0, nullptr));
    // With no thread, the work runs here before the constructor returns, and the destructor then
    // has nothing to wait for.
    if (!thread_) work_();
}

BackgroundWork::~BackgroundWork() {
    if (thread_) pump_.Wait(thread_.get(), INFINITE);
}

DWORD WINAPI BackgroundWork::Run(LPVOID param) {
    static_cast<BackgroundWork*>(param)->work_();
    return 0;
}

namespace {

// 30 s: a share that pauses or a disk that retries a sector answers well within it.
DWORD g_stallLimitMs = 30000;

DWORD WINAPI RunOwned(LPVOID param) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(param));
    (*work)();
    return 0;
}

}  // namespace

DWORD StallLimitMs() { return g_stallLimitMs; }

DWORD SetStallLimitMs(DWORD ms) { return std::exchange(g_stallLimitMs, ms); }

DWORD WaitWhileProgressing(HANDLE handle, const std::function<uint64_t()>& progress, MessagePump& pump) {
    const DWORD limit = StallLimitMs();
    // A quarter of the limit, kept between 10 and 1000 ms: 30000 gives 1000, 20 gives 10.
    const DWORD slice = std::max<DWORD>(10, std::min<DWORD>(1000, limit / 4));
    uint64_t last = progress();
    ULONGLONG lastChange = ::GetTickCount64();
    for (;;) {
        const DWORD result = pump.Wait(handle, slice);
        if (result != WAIT_TIMEOUT) return result;
        const uint64_t now = progress();
        if (now != last) {
            last = now;
            lastChange = ::GetTickCount64();
        } else if (::GetTickCount64() - lastChange >= limit) {
            return WAIT_TIMEOUT;
        }
    }
}

bool RunWhileProgressing(std::function<void()> work, const std::function<uint64_t()>& progress, MessagePump& pump) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const UniqueHandle thread(::CreateThread(nullptr, 0, RunOwned, owned.get(), 0, nullptr));
    if (!thread) {
        (*owned)();
        return true;
    }
    // From here RunOwned deletes the work, even when this wait gives up first.
    owned.release();  // the thread's now
    return WaitWhileProgressing(thread.get(), progress, pump) == WAIT_OBJECT_0;
}

}  // namespace vandrel
