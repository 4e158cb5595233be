// The SHA-256 of an open file, computed on a thread of its own from a duplicate of the caller's handle
// (the very file the caller holds), so that a run goes on while its firmware is hashed: for the history,
// and for a signed firmware, to check its signature before anything is written.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/message_pump.h"
#include "common/unique_handle.h"

namespace vandrel {

class FileHash {
public:
    enum class Priority {
        kBackground,  // for the history alone: gives way to the work the user waits for
        kAwaited,     // the run waits for it (a signature to check): as fast as the run's other work
    };
    // Starts reading file (open for reading) from its first byte.
    explicit FileHash(HANDLE file, Priority priority = Priority::kBackground);
    // Stops the reading between two blocks (a read that hangs is cancelled) and waits for the thread a
    // short while; a thread that does not end then (its file stopped answering) is let go, with what it uses.
    ~FileHash();
    FileHash(const FileHash&) = delete;
    FileHash& operator=(const FileHash&) = delete;

    enum class State { kDone, kFailed, kNotInTime };
    // Waits at most limitMs for the hash; when kDone, sha256 and size hold it.
    State Result(DWORD limitMs, std::wstring& sha256, uint64_t& size);
    // Waits for the hash, pumping, as long as its reading gets on (common/background_work.h's stall
    // limit); kNotInTime when it stalled.
    State ResultWhileProgressing(MessagePump& pump, std::wstring& sha256, uint64_t& size);

    // How long the end waits for the thread.
    static constexpr DWORD kEndWaitMs = 2000;

private:
    // What the thread reads and writes, shared with it: it outlives the object when the thread is let go.
    struct Job {
        UniqueFile file;
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> blocksRead{0};
        Priority priority = Priority::kBackground;
        std::wstring sha256;  // written by the thread, read once it has ended
        uint64_t size = 0;
    };
    static DWORD WINAPI Run(LPVOID param);
    State Taken(std::wstring& sha256, uint64_t& size) const;

    std::shared_ptr<Job> job_ = std::make_shared<Job>();
    UniqueHandle thread_;
};

}  // namespace vandrel
