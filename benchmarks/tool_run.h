// One write run of the tool as its own phase marks show it: the dialog thread's steps from the click to
// the worker's start, the timeline from the click to the result box, and the measure of one run through
// the window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "benchmarks/answer_watch.h"
#include "benchmarks/bench_clock.h"
#include "benchmarks/tool_marks.h"
#include "common/phase_marks.h"

namespace vandrel::driving {
class ToolDriver;
}

namespace vandrel::bench {

// The dialog thread's work from the click to the worker's start, in the order it happens: each step runs
// from the mark of the one before it (the click for the first) to its own. 7-Zip's extraction, the copy
// and its flush have their counterparts in the raw work; every other step is the tool's own work.
struct Step {
    Phase end;
    const char* name;
    bool raw;
};
inline constexpr Step kSteps[] = {
    {kPhaseHousekeepingDone, "housekeeping", false},
    {kPhaseRunFolderMade, "run folder made, decoys started", false},
    {kPhaseSevenZipWritten, "checks, 7za written out and checked", false},
    {kPhaseUnpacked, "7za's extraction", true},
    {kPhaseListed, "7za's listing (waited for before the extraction: nothing left here)", false},
    {kPhaseScanned, "listing read, device scan", false},
    {kPhaseImageChosen, "image choice", false},
    {kPhaseCopyStarted, "secure file made", false},
    {kPhaseCopied, "secure copy, with its CRC-32", true},
    {kPhaseFlushed, "its flush", true},
    {kPhaseSignatureChecked, "signature checked against the package's hash", false},
    {kPhasePrepared, "end of preparation, decoys joined", false},
    {kPhaseWorkerStarted, "worker start", false},
};
inline constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

constexpr int StepEnding(Phase end) {
    int step = 0;
    while (kSteps[step].end != end) ++step;
    return step;
}
inline constexpr int kExtractionStep = StepEnding(kPhaseUnpacked), kCopyStep = StepEnding(kPhaseCopied);

// One write run as the tool's marks and the answer watch saw it.
struct ToolRun {
    int64_t marks[kPhaseCount] = {};
    int64_t clicked = 0, boxSeen = 0;  // this program's clock: the click sent, the result box seen
    std::vector<AnswerWait> waits;     // those that overlap the click to the box

    double Between(Phase from, Phase to) const { return Seconds(marks[from], marks[to]); }
    Phase StepStart(int step) const { return step == 0 ? kPhaseClick : kSteps[step - 1].end; }
    double StepSeconds(int step) const { return Between(StepStart(step), kSteps[step].end); }
    double ClickToWorker() const { return Between(kPhaseClick, kPhaseWorkerStarted); }
    // The worker's wait for the image's hash and the library's write to the device.
    double DeviceWrite() const { return Between(kPhaseUnpackedDeleted, kPhaseDeviceWritten); }
    // The worker's whole work: the unpacked images deleted, the device written, the clean-up after it.
    double WorkerWork() const { return Between(kPhaseWorkerStarted, kPhaseRunEnded); }
    double ClickToResult() const { return Between(kPhaseClick, kPhaseResultShown); }
    // What the run's end adds before the result box: beyond the preparation and the worker's work.
    double ResultBeyondWork() const { return ClickToResult() - ClickToWorker() - WorkerWork(); }
    // The same beyond the library's write alone: the worker's deletions and clean-up count against it too.
    double ResultBeyondDeviceWrite() const { return ClickToResult() - ClickToWorker() - DeviceWrite(); }
    double OwnWork() const;
};

// A stretch of the run from the click to the result box, on one thread or another.
struct Span {
    const char* name;
    int64_t from, to;
};

// Where the tool was from the click to the result box: the dialog thread's steps, then the worker's.
std::vector<Span> Timeline(const ToolRun& run);

// Writes package through the window of a ready tool and reads its marks into run; false, with a line
// saying why, when the write did not succeed or the marks do not follow the work.
bool MeasureToolRun(const driving::ToolDriver& tool, const ToolMarks& marks, const std::wstring& package,
                    ToolRun& run);

}  // namespace vandrel::bench
