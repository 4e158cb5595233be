// The raw work the tool's write run is measured against, on the same files: 7-Zip alone, a plain copy of
// the image and its flush, and the image check's CRC-32 alone.
#pragma once

#include <cstdint>
#include <string>

namespace vandrel::bench {

// One round's raw work, in seconds.
struct RawWork {
    double sevenZip = 0, copy = 0, flush = 0;
    double listing = 0;  // 7-Zip's listing alone, after the rest: not part of the sum
    double sum() const { return sevenZip + copy + flush; }
};

// Extracts package with 7-Zip as the tool starts it (hidden, output to NUL, with the user's rights only,
// the fastest way to run it), copies fw_V1.img with CopyFileW and flushes the copy, then lists the
// package; everything it wrote is deleted before it returns, so that none of it is still waiting to
// reach the disk while the tool runs. False when a step fails.
bool MeasureRawWork(const std::wstring& package, RawWork& raw);

// The image check's own cost: UpdateCrc32 over mib MiB in the copy's blocks, each block first filled
// from a larger buffer as ReadFile fills the copy's block; only the CRC is timed (s).
double CrcSeconds(uint32_t mib);

}  // namespace vandrel::bench
