// The hidden, unshared copy of the firmware image in the run's folder that the upgrade library reads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "common/message_pump.h"
#include "common/unique_handle.h"
#include "workspace/run_folder.h"

namespace vandrel {

// Creates a new file "fw_<32 hex digits>.img" inside the held run folder (never through a path, never over
// anything there), open for reading and writing and shared with nobody. file is emptied first; on success
// it holds the open handle and name the file's name in the folder (else untouched).
bool CreateSecureImageFile(const RunFolder& folder, std::wstring& name, UniqueFile& file);

// A new hidden, unshared file name (one component) inside the held run folder, open for reading and
// writing; empty, with the error in GetLastError, when it could not be made new there.
UniqueFile CreateRunFile(const RunFolder& folder, const std::wstring& name);

// The written copy name in folder, opened again for reading and shared only for reading, once its writer
// written (the handle it was written through) is closed: from then on nobody can write, rename or delete
// it until this is let go, and the upgrade library can still open it to read it. Empty, and written
// closed all the same, when the file opened is not the one written (same volume, index and size).
UniqueFile HoldWrittenCopy(const RunFolder& folder, const std::wstring& name, UniqueFile written);

// What a copy did: whether it read and wrote without error, the bytes it moved and their CRC-32 (computed
// in the copy's own loop, so that proving the image whole costs no second pass), and the error of the
// failing call.
struct CopyOutcome {
    bool copied = false;
    uint64_t bytes = 0;
    uint32_t crc32 = 0;
    DWORD error = ERROR_SUCCESS;
    // The source stopped answering: nothing was read from it for the stall limit (common/background_work.h).
    bool stalled = false;
};

// Copies the whole of source into destination from offset 0; destination stays open. A missing source
// leaves destination untouched.
CopyOutcome CopyFileToHandle(const std::wstring& source, HANDLE destination, MessagePump& pump = NoPump());
// The same from source, open for reading at its first byte.
CopyOutcome CopyHandleToHandle(HANDLE source, HANDLE destination, MessagePump& pump = NoPump());

// The same, counting the bytes copied so far into progress (when given) for whoever watches the copy.
CopyOutcome CopyCounting(HANDLE source, HANDLE destination, MessagePump& pump, std::atomic<uint64_t>* progress);
// The same copy on a thread of its own (from duplicates of both handles) while pump waits: the caller's
// thread never reads the source itself. A source whose reads stop answering ends the wait (stalled), and
// the copy is left to end alone.
CopyOutcome CopyBesideTheCaller(HANDLE source, HANDLE destination, MessagePump& pump);

// Whether a copy failed for want of disk space.
bool IsDiskFull(DWORD error);

}  // namespace vandrel
