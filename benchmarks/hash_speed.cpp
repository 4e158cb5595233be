/*
 * Measures SHA-256 speed two ways. The first is in memory: the best of three passes over random
 * bytes for CNG, the portable block function and, when the processor has them, SHA extensions. The
 * second reads a temporary file at explicit offsets in four block sizes, with and without hashing,
 * each as the median of five passes. MeasureHashSpeed fills HashSpeed in that order and returns
 * false at the first failure, keeping the fields already set. FileHashSeconds times FileHash over
 * a whole file on its own.
 */
#include "benchmarks/hash_speed.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "benchmarks/bench_clock.h"
#include "benchmarks/bench_images.h"
#include "common/file_hash.h"
#include "common/sha256.h"
#include "common/unique_handle.h"
#include "tests/common/cng_sha256.h"
#include "tests/support/temp_dir.h"

namespace vandrel::bench {
namespace {

// Each Update gets at most 64 KiB, and the last call gets the remainder.
constexpr size_t kUpdateBytes = 64 * 1024;

double MegabytesPerSecond(uint64_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

// The best of three hashes of bytes in 64 KiB updates, each by a fresh Hash(made) (MB/s); 0 when one fails.
template <class Hash, class... Made>
double InMemory(const std::string& bytes, Made... made) {
    // An early return of 0 discards the passes already made, so one failure fails the whole
    // figure.
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
        // A new hasher each pass, built from the same arguments, keeps one pass's state out of the
        // next.
        Hash hash(made...);
        const int64_t start = Now();
        for (size_t at = 0; at < bytes.size(); at += kUpdateBytes)
            if (!hash.Update(bytes.data() + at, std::min(kUpdateBytes, bytes.size() - at))) return 0;
        if (hash.FinishHex().empty()) return 0;
        // The clock stops after FinishHex, so padding and the final block are counted.
        best = std::max(best, MegabytesPerSecond(bytes.size(), Seconds(start, Now())));
    }
    return best;
}

// Reads the whole of file in blocks of kib KiB at their own offsets, as Sha256OfHandle does, hashing them
// when hashed; the seconds it took, negative when a read fails.
double ReadThrough(HANDLE file, uint32_t kib, bool hashed) {
    std::vector<char> block(static_cast<size_t>(kib) * 1024);
    Sha256 hash;
    const int64_t start = Now();
    for (uint64_t offset = 0;;) {
        // A fresh OVERLAPPED per read carries the 64-bit offset split into two halves. On a handle
        // opened without overlapped I/O, the read is still synchronous but starts at that offset.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, &at)) {
            // Reading at the end can fail with ERROR_HANDLE_EOF or succeed with 0 bytes, and
            // either one ends the loop. Any other failure returns -1.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (read == 0) break;
        if (hashed) hash.Update(block.data(), read);
        offset += read;
    }
    // The hash is finished in both modes, so the plain and hashed passes differ only by their
    // Update calls.
    if (hash.FinishHex().empty()) return -1;
    return Seconds(start, Now());
}

// The median of five read passes (MB/s); 0 when one fails.
double MedianReads(HANDLE file, uint64_t bytes, uint32_t kib, bool hashed) {
    // The rate uses the byte count passed in by the caller, not the bytes actually read.
    double rates[5];
    for (double& rate : rates) {
        const double seconds = ReadThrough(file, kib, hashed);
        if (seconds < 0) return 0;
        rate = MegabytesPerSecond(bytes, seconds);
    }
    std::sort(rates, rates + 5);
    // Index 2 of five sorted rates is the median.
    return rates[2];
}

}  // namespace

bool MeasureHashSpeed(uint32_t mib, HashSpeed& speed) {
    speed.mib = mib;
    // mib << 20 gives the byte count: 64 MiB is 67,108,864 bytes.
    std::string bytes(static_cast<size_t>(mib) << 20, '\0');
    uint64_t state = 0x853C49E6748FEA9Bull;
    FillRandom(bytes, state);

    speed.cng = InMemory<test::CngSha256>(bytes);
    speed.portable = InMemory<Sha256>(bytes, Sha256BlocksPortable);
    if (HasShaExtensions()) speed.shaExtensions = InMemory<Sha256>(bytes, Sha256BlocksShaExtensions);
    // Only CNG and portable failures fail the call; the SHA extensions figure may stay 0.
    if (speed.cng == 0 || speed.portable == 0) return false;

    test::TempDir folder;
    const std::wstring path = folder / L"hashed.img";
    // Tag 3 writes fresh random content to the file.
    if (!WriteImage(path, mib, 3)) return false;
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    ReadThrough(file.get(), 1024, false);  // into the cache, as the run's package is once 7-Zip reads it
    for (uint32_t kib : {64u, 256u, 1024u, 4096u}) {
        // Members are built in declaration order: block size, then reads alone, then reads hashed.
        HashSpeed::BlockReads reads{kib, MedianReads(file.get(), bytes.size(), kib, false),
                                    MedianReads(file.get(), bytes.size(), kib, true)};
        if (reads.readOnly == 0 || reads.hashed == 0) return false;
        speed.reads.push_back(reads);
    }
    return true;
}

double FileHashSeconds(const std::wstring& path) {
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return -1;
    const int64_t start = Now();
    // The clock includes FileHash's construction as well as the wait for its result.
    FileHash hash(file.get());
    std::wstring sha256;
    uint64_t size = 0;
    // INFINITE waits for the hash to end. Any state other than kDone returns -1.
    if (hash.Result(INFINITE, sha256, size) != FileHash::State::kDone) return -1;
    return Seconds(start, Now());
}

}  // namespace vandrel::bench
