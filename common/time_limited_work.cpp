#include "common/time_limited_work.h"

#include <memory>
#include <utility>

namespace vandrel {

namespace {

// What a work's thread owns: the work, and the thread of the work before it.
struct Job {
    std::function<void()> work;
    UniqueHandle previous;
};

DWORD WINAPI RunAfterPrevious(LPVOID param) {
    const std::unique_ptr<Job> job(static_cast<Job*>(param));
    // Only this thread waits here: the caller and the end wait for it within their limits.
    if (job->previous) ::WaitForSingleObject(job->previous.get(), INFINITE);
    job->previous.reset();
    job->work();
    return 0;
}

UniqueHandle Duplicate(const UniqueHandle& handle) {
    HANDLE duplicate = nullptr;
    if (!handle || !::DuplicateHandle(::GetCurrentProcess(), handle.get(), ::GetCurrentProcess(), &duplicate,
                                      SYNCHRONIZE, FALSE, 0))
        return UniqueHandle();
    return UniqueHandle(duplicate);
}

}  // namespace

TimeLimitedWork::~TimeLimitedWork() {
    if (last_) ::WaitForSingleObject(last_.get(), kEndWaitMs);
}

bool TimeLimitedWork::Run(std::function<void()> work, DWORD limitMs, MessagePump& pump) {
    auto job = std::make_unique<Job>(Job{std::move(work), Duplicate(last_)});
    UniqueHandle thread(::CreateThread(nullptr, 0, RunAfterPrevious, job.get(), 0, nullptr));
    if (!thread) {
        // In order still: the work before first, within the limit, as the wait below would.
        if (last_ && pump.Wait(last_.get(), limitMs) != WAIT_OBJECT_0) return false;
        job->work();
        return true;
    }
    job.release();  // the thread's now
    last_ = std::move(thread);
    return pump.Wait(last_.get(), limitMs) == WAIT_OBJECT_0;
}

bool TimeLimitedWork::Start(std::function<void()> work) {
    auto job = std::make_unique<Job>(Job{std::move(work), Duplicate(last_)});
    UniqueHandle thread(::CreateThread(nullptr, 0, RunAfterPrevious, job.get(), 0, nullptr));
    if (!thread) return false;
    job.release();  // the thread's now
    last_ = std::move(thread);
    return true;
}

UniqueHandle TimeLimitedWork::Last() const { return Duplicate(last_); }

}  // namespace vandrel
