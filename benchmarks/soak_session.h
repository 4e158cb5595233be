// The tool as the soak drives it: writes through its window, kills at a phase and fresh starts, each
// checked against what it must leave and printed as one line; the figures summed for the summary.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "benchmarks/soak_kill.h"
#include "benchmarks/tool_marks.h"
#include "tests/support/virtual_transmitter_client.h"
#include "tool-driver/tool_driver.h"

namespace vandrel::bench {

struct Totals {
    int runs = 0, writes = 0, successful = 0, rightImage = 0, leftovers = 0, historyFaults = 0;
    int kills = 0, missedKills = 0, byPhase[kKillPhaseCount] = {};
    int firmwareLeft = 0, libraryCopiesLeft = 0, registeredForRestart = 0, helpersLeft = 0;
    int halfWrittenFlagged = 0, deviceFaults = 0;
    int writesBeforeClose = 0;  // into a transmitter the session's last run left half-written
    size_t boxes = 0, killedWithRecord = 0, recordsAdded = 0;  // boxes: runs and version reads that showed one
    double firstMiB = 0, lastMiB = 0, maxMiB = 0;

    bool Clean() const {
        return successful == writes && rightImage == writes && leftovers == 0 && historyFaults == 0 &&
               recordsAdded == boxes + killedWithRecord &&
               missedKills == 0 && firmwareLeft == 0 && libraryCopiesLeft == 0 && helpersLeft == 0 &&
               deviceFaults == 0;
    }
};

class Soak {
public:
    // package: what every run writes; expected: the SHA-256 the transmitter must hold after it;
    // firmwareSizes: the sizes by which firmware left on the disk is recognised.
    Soak(std::wstring package, std::wstring expected, std::vector<uint64_t> firmwareSizes);

    bool StartTool();
    // The close request; a transmitter the last kill left half-written is written first, while it is still
    // bound (the close takes the driver out, and a transmitter replugged afterwards would be a new one).
    void CloseTool(int number, int of);
    // One write through the window; a fresh transmitter is plugged for it unless the last kill left one
    // half written, which this write must make whole.
    void Write(const char* kind, int number, int of);
    // Run number of the session ended by a kill at phase, the tool started again and what the kill
    // left checked. A kill at the close follows a whole write. False when the tool did not start again.
    bool KillRun(int phase, int number, int of);

    const Totals& totals();

private:
    // What a killed tool left once the next start has done its housekeeping.
    struct Left {
        std::vector<std::wstring> extra;  // in the workspace, beyond what any start leaves
        size_t firmware = 0;              // in the workspace or the temporary folder
        bool libraryCopyGone = false;
        size_t registered = 0;            // newly registered for deletion at restart
    };
    Left LeftAfterRestart(DWORD killedId);
    void PlugForTheRun();
    size_t NewFirmwareFiles() const;
    std::string CheckDeviceAfterKill(const KillPhase& at);

    std::unique_ptr<driving::ToolDriver> tool_;
    std::unique_ptr<ToolMarks> marks_;
    const std::wstring package_, expected_;
    const std::vector<uint64_t> sizes_;
    const std::set<std::wstring> tempBaseline_;
    size_t pendingBaseline_;
    const size_t historyAtStart_;
    test::PluggedDevices devices_;
    std::wstring device_;
    bool halfWritten_ = false;
    std::optional<std::vector<std::wstring>> startLeft_;
    Totals totals_;
};

}  // namespace vandrel::bench
