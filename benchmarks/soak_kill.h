// The soak's pulled plug: the tool ended with TerminateProcess, as a crash, a power cut or the task
// manager would end it, at one of the phases it marks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/tool_marks.h"
#include "common/phase_marks.h"

namespace vandrel::driving {
class ToolDriver;
}

namespace vandrel::bench {

// A phase of the tool's work and the mark that opens it.
struct KillPhase {
    const char* name;
    Phase mark;
    bool helperRuns;   // the kill waits until a helper program of the tool runs (7-Zip, the driver tool)
    bool duringClose;  // reached by the close request after a run, not by the run itself
};
inline constexpr KillPhase kKillPhases[] = {
    {"housekeeping", kPhaseClick, false, false},  // the run's housekeeping follows the click at once
    {"unpacking", kPhaseSevenZipWritten, true, false},
    {"image-choice", kPhaseScanned, false, false},
    {"secure-copy", kPhaseCopyStarted, false, false},
    {"device-write", kPhaseUnpackedDeleted, false, false},  // and the device shows the write begun
    {"clean-up", kPhaseDeviceWritten, false, false},
    {"close", kPhaseDriverRemovalStarted, true, true},
};
inline constexpr int kKillPhaseCount = sizeof kKillPhases / sizeof kKillPhases[0];

// "a,b,..." as indexes into kKillPhases; false when a name is not one of them.
bool ParseKillPhases(const std::wstring& names, std::vector<int>& phases);

// How a kill went.
struct Kill {
    bool reached = false;        // the phase's mark (and the extra condition) came before the tool ended
    double afterStart = 0;       // seconds from since to the kill
    std::vector<DWORD> helpers;  // the tool's helper processes running at the kill
};

// Waits until the tool stamps mark after since and ready() holds, then ends it with TerminateProcess and
// waits for its end. A tool that ends by itself or shows nothing within timeoutMs is ended all the same,
// with reached false.
Kill KillAtMark(driving::ToolDriver& tool, const ToolMarks& marks, Phase mark, int64_t since,
                const std::function<bool()>& ready, DWORD timeoutMs);

// The helper programs the tool starts (7-Zip, the driver tool) that run as children of processId.
std::vector<DWORD> HelpersOf(DWORD processId);

}  // namespace vandrel::bench
