// Work done beside the dialog's thread, for the time of one step: it starts with the object and the
// object's end waits for it (answering the dialog's messages meanwhile), so it never outlives the step.
#pragma once

#include <cstdint>
#include <functional>

#include "common/message_pump.h"
#include "common/unique_handle.h"

namespace vandrel {

class BackgroundWork {
public:
    // Starts work on a thread of its own; runs it at once, on this thread, when none can be started.
    BackgroundWork(std::function<void()> work, MessagePump& pump);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

private:
    static DWORD WINAPI Run(LPVOID param);

    std::function<void()> work_;
    MessagePump& pump_;
    UniqueHandle thread_;
};

// Work on a file the user controls (a package or an image on a share or a failing disk) is given up when
// it makes no progress (no byte read, written or unpacked) for this long.
DWORD StallLimitMs();
// Replaces the stall limit (tests shorten it); the previous one.
DWORD SetStallLimitMs(DWORD ms);

// Waits, pumping, for handle (a thread or a process) as long as progress() keeps changing: WAIT_OBJECT_0
// when it ended, WAIT_TIMEOUT when progress() stayed the same for the stall limit, WAIT_FAILED otherwise.
DWORD WaitWhileProgressing(HANDLE handle, const std::function<uint64_t()>& progress, MessagePump& pump);

// Runs work on a thread of its own while pump waits, as long as progress() keeps changing; false when it
// stalled: the thread is then let go to end alone, so work must own all it uses (shared state, never the
// caller's stack). Runs work on this thread when no thread can be started.
bool RunWhileProgressing(std::function<void()> work, const std::function<uint64_t()>& progress,
                         MessagePump& pump);

}  // namespace vandrel
