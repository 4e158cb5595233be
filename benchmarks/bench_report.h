// The benchmark's printed figures: the latency rounds side by side with the raw work, one line per goal
// with its verdict (goals in bench_goals.h), SHA-256's speeds and the memory line. scripts/bench.sh and README.md read
// these lines as they are.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "benchmarks/hash_speed.h"
#include "benchmarks/raw_work.h"
#include "benchmarks/tool_run.h"

namespace vandrel::bench {

// What the latency rounds measured, round by round, and what was measured once around them.
struct LatencyFigures {
    uint32_t mib = 0;           // the size of each of the package's images
    std::vector<RawWork> raw;   // per round
    std::vector<ToolRun> runs;  // per round, the same rounds
    std::vector<double> crc;    // per round: the image check's CRC-32 alone (s)
    std::vector<double> packageHash;  // per round: the package's SHA-256 alone, by FileHash (s)
    uint64_t packageBytes = 0;
    double startup = 0;         // the tool's creation to its first "[Status]" line, warm (s)
    double closing = 0;         // the close after the writes, asked to ended (s)
    double driverRemoval = 0;   // of the close, the driver's removal by the tool's marks (s)
    int rounds() const { return static_cast<int>(runs.size()); }
};

void PrintLatency(const LatencyFigures& figures);

void PrintHashSpeed(const HashSpeed& speed);

void PrintMemory(uint32_t mib, SIZE_T peakWorkingSetBytes);

}  // namespace vandrel::bench
