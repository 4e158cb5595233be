#include "common/sha256.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.h"

namespace vandrel {

namespace {

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

Sha256::Sha256(Sha256Blocks blocks) : blocks_(blocks) { std::memcpy(state_, kInitialState, sizeof state_); }

bool Sha256::Update(const void* data, size_t size) {
    if (finished_) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    totalBytes_ += size;
    if (pendingSize_ > 0) {
        const size_t taken = std::min(size, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, bytes, taken);
        pendingSize_ += taken;
        bytes += taken;
        size -= taken;
        if (pendingSize_ < sizeof pending_) return true;
        blocks_(state_, pending_, 1);
        pendingSize_ = 0;
    }
    // Whole blocks straight from the caller's bytes.
    blocks_(state_, bytes, size / 64);
    bytes += size / 64 * 64;
    size %= 64;
    std::memcpy(pending_, bytes, size);
    pendingSize_ = size;
    return true;
}

std::wstring Sha256::FinishHex() {
    if (finished_) return {};
    finished_ = true;
    // A 1 bit, zeros up to 8 bytes short of a block's end, then the message's length in bits, big-endian.
    const uint64_t bits = totalBytes_ * 8;
    pending_[pendingSize_++] = 0x80;
    if (pendingSize_ > 56) {
        std::memset(pending_ + pendingSize_, 0, sizeof pending_ - pendingSize_);
        blocks_(state_, pending_, 1);
        pendingSize_ = 0;
    }
    std::memset(pending_ + pendingSize_, 0, 56 - pendingSize_);
    for (int i = 0; i < 8; ++i) pending_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    blocks_(state_, pending_, 1);
    std::wstring hex;
    for (uint32_t word : state_) hex += Format(L"%08x", word);
    return hex;
}

std::wstring Sha256OfHandle(HANDLE file, uint64_t* size, const std::atomic<bool>* stop, MessagePump& pump) {
    Sha256 hash;
    // Under Wine each read costs a trip through the server: 1 MiB blocks read a cached file about twice as
    // fast as 64 KiB ones (benchmarks/hash_speed.cpp), and still end a stop within a millisecond or two.
    std::vector<char> block(1 << 20);
    uint64_t offset = 0;
    for (;;) {
        if (stop && *stop) return {};
        // At an offset of its own: the handle may be a duplicate whose file position another reader moves.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return {};
        }
        if (read == 0) break;
        hash.Update(block.data(), read);
        offset += read;
        pump.Pump();
    }
    if (size) *size = offset;
    return hash.FinishHex();
}

}  // namespace vandrel
