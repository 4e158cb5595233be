// Work on a thread of its own that the caller waits for, answering its messages, at most for a time
// limit; past it the work goes on alone. Works run one after the other, in the order given; nothing here
// waits for them without a limit, so work whose file stops answering never holds up the caller or the end.
#pragma once

#include <functional>

#include "common/message_pump.h"
#include "common/unique_handle.h"

namespace vandrel {

class TimeLimitedWork {
public:
    TimeLimitedWork() = default;
    // Waits for the work given last (and so for all before it) at most kEndWaitMs; past it, lets it go.
    ~TimeLimitedWork();
    TimeLimitedWork(const TimeLimitedWork&) = delete;
    TimeLimitedWork& operator=(const TimeLimitedWork&) = delete;

    // Starts work once the work before has ended and waits for it at most limitMs; true when it ended
    // within. work must own what it uses: it may outlive the wait, and this object. Runs it on this thread
    // when no thread can be started.
    bool Run(std::function<void()> work, DWORD limitMs, MessagePump& pump);

    // Starts work once the work before has ended, and waits for it not at all: for work that may stall and
    // that nobody may wait for without a limit. False when no thread can be started: work is then not done.
    bool Start(std::function<void()> work);

    // A handle to wait on for the work given last (and so for all before it); empty when there is none.
    UniqueHandle Last() const;

    static constexpr DWORD kEndWaitMs = 5000;

private:
    UniqueHandle last_;  // the thread of the work given last
};

}  // namespace vandrel
