// The one hold of a file the user picked (a firmware package or an image) or that the tool reads as
// input: opened once, through the extended path, for reading, sharing only reading, so that nobody can
// write, rename, replace or delete it while it is held.
#pragma once

#include <windows.h>

#include <string>

#include "common/message_pump.h"
#include "common/unique_handle.h"

namespace vandrel {

// path opened for reading (sequential), others may only read it too; empty on failure, with the error in
// GetLastError (ERROR_SHARING_VIOLATION when another program has it open for writing or deletion).
UniqueFile HoldUserFile(const std::wstring& path);

// A file the user picked, held, with what the tool needs to know of it from the start.
struct UserFileHold {
    UniqueFile file;
    std::wstring realPath;  // its final path (links resolved)
    BY_HANDLE_FILE_INFORMATION facts{};
    DWORD error = ERROR_SUCCESS;  // why it is not held
    bool stalled = false;         // the open or a query did not return within the stall limit
};

// Holds path as HoldUserFile does and reads its final path and facts, all on a thread of its own while
// pump waits: a file on a share or a disk that stops answering stalls that thread, never the caller's.
// One that does not return within the stall limit (common/background_work.h) is given up (stalled); its
// thread then ends alone and closes what it opened.
UserFileHold HoldUserFileBeside(const std::wstring& path, MessagePump& pump);

}  // namespace vandrel
