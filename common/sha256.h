// SHA-256 computed by the tool itself (FIPS 180-4), with the processor's SHA extensions where it has
// them: of what was written into a device, and of the firmware files the write history names. Not
// through CNG: under Wine its SHA-256 runs several times slower than this (benchmarks/hash_speed.cpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/message_pump.h"
#include "common/sha256_blocks.h"

namespace vandrel {

class Sha256 {
public:
    // blocks: how whole blocks are compressed; the fastest this processor runs unless a test picks one.
    explicit Sha256(Sha256Blocks blocks = FastestSha256Blocks());
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False once FinishHex has been called; every later call then fails.
    bool ok() const { return !finished_; }
    bool Update(const void* data, size_t size);
    // 64 lower-case hexadecimal digits of everything passed to Update; empty when called a second time.
    std::wstring FinishHex();

private:
    Sha256Blocks blocks_;
    uint32_t state_[8];
    uint8_t pending_[64];   // the start of a block not yet whole
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
    bool finished_ = false;
};

// The SHA-256 of the whole of file (open for reading), read in 1 MiB blocks at their own offsets with
// pump between them, and its size; empty when it cannot be read or stop (when given) became true meanwhile.
std::wstring Sha256OfHandle(HANDLE file, uint64_t* size, const std::atomic<bool>* stop = nullptr,
                           MessagePump& pump = NoPump());

}  // namespace vandrel
