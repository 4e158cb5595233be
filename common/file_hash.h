// The SHA-256 of an open file, computed on a thread of its own from a duplicate of the caller's handle
// (the very file the caller holds), so that a run goes on while its firmware is hashed for the history.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "common/unique_handle.h"

namespace vandrel {

class FileHash {
public:
    // Starts reading file (open for reading) from its first byte.
    explicit FileHash(HANDLE file);
    // Stops the reading between two blocks and waits for the thread.
    ~FileHash();
    FileHash(const FileHash&) = delete;
    FileHash& operator=(const FileHash&) = delete;

    enum class State { kDone, kFailed, kNotInTime };
    // Waits at most limitMs for the hash; when kDone, sha256 and size hold it.
    State Result(DWORD limitMs, std::wstring& sha256, uint64_t& size);

private:
    static DWORD WINAPI Run(LPVOID param);

    UniqueFile file_;
    UniqueHandle thread_;
    std::atomic<bool> stop_{false};
    std::wstring sha256_;  // written by the thread, read once it has ended
    uint64_t size_ = 0;
};

}  // namespace vandrel
