// SHA-256 through CNG (bcrypt.dll, loaded from System32 at run time): of what was written into a
// device, and of the firmware files the write history names.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/message_pump.h"

namespace vandrel {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when CNG could not provide the hash; every later call then fails.
    bool ok() const { return hash_ != nullptr; }
    bool Update(const void* data, size_t size);
    // 64 lower-case hexadecimal digits of everything passed to Update; empty on failure.
    std::wstring FinishHex();

private:
    void* algorithm_ = nullptr;  // BCRYPT_ALG_HANDLE
    void* hash_ = nullptr;       // BCRYPT_HASH_HANDLE
};

// The SHA-256 of the whole of file (open for reading), read in 64 KiB blocks at their own offsets with
// pump between them, and its size; empty when it cannot be read or stop (when given) became true meanwhile.
std::wstring Sha256OfHandle(HANDLE file, uint64_t* size, const std::atomic<bool>* stop = nullptr,
                           MessagePump& pump = NoPump());

}  // namespace vandrel
