#include "common/time_limited_work.h"

#include <utility>

namespace vandrel {

TimeLimitedWork::~TimeLimitedWork() {
    if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
}

bool TimeLimitedWork::Run(std::function<void()> work, DWORD limitMs, MessagePump& pump) {
    if (thread_) pump.Wait(thread_.get(), INFINITE);
    work_ = std::move(work);
    thread_.reset(::CreateThread(nullptr, 0, Thread, this, 0, nullptr));
    if (!thread_) {
        work_();
        return true;
    }
    return pump.Wait(thread_.get(), limitMs) == WAIT_OBJECT_0;
}

DWORD WINAPI TimeLimitedWork::Thread(LPVOID param) {
    static_cast<TimeLimitedWork*>(param)->work_();
    return 0;
}

}  // namespace vandrel
