// What a write run needs of the window that runs it: the main dialog, or a test's stand-in.
#pragma once

#include <string>

#include "common/message_pump.h"
#include "upgrade/upgrade_library.h"

namespace vandrel {

class RunHost {
public:
    virtual ~RunHost() = default;
    // Keeps the window answering while the preparation waits or copies (the preparing thread's own).
    virtual MessagePump& Pump() = 0;
    // Adds the line to the message list, from either thread, before it returns; the run keeps its own lines.
    virtual void ShowLine(const std::wstring& line) = 0;
    // Posts the start (true) or the stop of the progress display; the worker does not wait for it.
    virtual void PostProgress(bool writing) = 0;
    // The bound upgrade library, or null when none could be bound.
    virtual UpgradeLibrary* Library() = 0;
    // The folder the library logs into, for its initialisation after a write.
    virtual std::wstring LibraryLogFolder() = 0;
};

}  // namespace vandrel
