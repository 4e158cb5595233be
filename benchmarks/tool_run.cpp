#include "benchmarks/tool_run.h"

#include <cstdio>

#include "resources/resource.h"
#include "tool-driver/tool_driver.h"

namespace vandrel::bench {
namespace {

// Marks every run must have stamped anew, besides the steps': those beside the dialog's thread.
const Phase kMarksBeside[] = {kPhaseDecoysDone, kPhaseUnpackedDeleted, kPhaseDeviceWritten, kPhaseRunEnded,
                              kPhaseResultShown};

// Whether this run stamped every mark anew, in the order the rows show; says which did not.
bool MarksFollowTheWork(const ToolRun& run) {
    const auto stale = [&](Phase phase) { return run.marks[phase] < run.clicked; };
    for (int step = 0; step < kStepCount; ++step) {
        if (stale(kSteps[step].end) || run.marks[kSteps[step].end] < run.marks[run.StepStart(step)]) {
            std::printf("latency: the mark that ends \"%s\" is missing or out of order: the rows no longer follow "
                        "the tool's work\n", kSteps[step].name);
            return false;
        }
    }
    for (Phase phase : kMarksBeside) {
        if (stale(phase) || run.marks[phase] < run.marks[kPhaseClick]) {
            std::printf("latency: mark %u was not stamped in this run\n", static_cast<unsigned>(phase));
            return false;
        }
    }
    return true;
}

}  // namespace

double ToolRun::OwnWork() const {
    double own = 0;
    for (int step = 0; step < kStepCount; ++step)
        if (!kSteps[step].raw) own += StepSeconds(step);
    return own;
}

std::vector<Span> Timeline(const ToolRun& run) {
    std::vector<Span> spans{{"the click reaching the dialog", run.clicked, run.marks[kPhaseClick]}};
    for (int step = 0; step < kStepCount; ++step)
        spans.push_back({kSteps[step].name, run.marks[run.StepStart(step)], run.marks[kSteps[step].end]});
    spans.push_back({"worker: deletion of the unpacked images", run.marks[kPhaseWorkerStarted],
                     run.marks[kPhaseUnpackedDeleted]});
    spans.push_back({"worker: image hash taken, device write", run.marks[kPhaseUnpackedDeleted],
                     run.marks[kPhaseDeviceWritten]});
    spans.push_back({"worker: clean-up after the write", run.marks[kPhaseDeviceWritten], run.marks[kPhaseRunEnded]});
    spans.push_back({"run's end: record, driver status", run.marks[kPhaseRunEnded], run.marks[kPhaseResultShown]});
    spans.push_back({"result box being made", run.marks[kPhaseResultShown], run.boxSeen});
    return spans;
}

bool MeasureToolRun(const driving::ToolDriver& tool, const ToolMarks& marks, const std::wstring& package,
                    ToolRun& run) {
    tool.SetFirmwarePath(package);
    AnswerWatch watch(tool.window());
    run.clicked = Now();
    if (!tool.Click(IDC_START_WRITING)) return false;
    driving::MessageBoxInfo box;
    const bool shown = tool.NextBox(&box, 600000, false);
    run.boxSeen = Now();
    watch.Stop();
    if (shown) driving::DismissMessageBox(box.window);
    if (!shown || box.text != L"Write successful" || !driving::WaitFor([&] { return !::IsWindow(box.window); })) {
        std::printf("latency: the write did not run through: %ls\n", box.text.c_str());
        return false;
    }
    for (uint32_t phase = 0; phase < kPhaseCount; ++phase) run.marks[phase] = marks.at(static_cast<Phase>(phase));
    run.waits = watch.Between(run.clicked, run.boxSeen);
    return MarksFollowTheWork(run);
}

}  // namespace vandrel::bench
