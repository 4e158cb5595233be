// Work on a thread of its own that the caller waits for, answering its messages, at most for a time
// limit; past it the work goes on alone, and the object's end (or the next work) waits for it.
#pragma once

#include <functional>

#include "common/message_pump.h"
#include "common/unique_handle.h"

namespace vandrel {

class TimeLimitedWork {
public:
    TimeLimitedWork() = default;
    ~TimeLimitedWork();
    TimeLimitedWork(const TimeLimitedWork&) = delete;
    TimeLimitedWork& operator=(const TimeLimitedWork&) = delete;

    // Waits for the work before, starts work and waits for it at most limitMs; true when it ended within.
    // Runs it on this thread when no thread can be started.
    bool Run(std::function<void()> work, DWORD limitMs, MessagePump& pump);

private:
    static DWORD WINAPI Thread(LPVOID param);

    std::function<void()> work_;
    UniqueHandle thread_;
};

}  // namespace vandrel
