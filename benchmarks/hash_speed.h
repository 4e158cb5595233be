// How fast SHA-256 runs here: CNG's against the tool's own two ways (portable C++, the SHA extensions)
// in memory, the file's reads in blocks of several sizes with and without the hash, and the package's
// hash as the tool computes it beside a run (FileHash, on its own thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::bench {

struct HashSpeed {
    uint32_t mib = 0;                   // bytes hashed by each measure
    double cng = 0, portable = 0;       // MB/s in memory, in 64 KiB updates (best of three)
    double shaExtensions = 0;           // the same; 0 where the processor has none
    struct BlockReads {
        uint32_t kib;                   // ReadFile's block, at offsets of its own as Sha256OfHandle reads
        double readOnly, hashed;        // MB/s: the reads alone, the reads with the tool's SHA-256 (medians)
    };
    std::vector<BlockReads> reads;
};

// Measures over mib MiB (a file of that size in a temporary folder, read from the cache); false when a
// step fails.
bool MeasureHashSpeed(uint32_t mib, HashSpeed& speed);

// The seconds FileHash takes over the file at path, from its start to its result on its own thread;
// negative when it fails.
double FileHashSeconds(const std::wstring& path);

}  // namespace vandrel::bench
