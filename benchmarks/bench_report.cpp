/*
 * Prints the latency report from LatencyFigures, whose raw, runs, crc and packageHash vectors are
 * indexed by the same round. The round count comes from runs, so the other per-round vectors need
 * at least as many entries. Nearly every figure is a median over rounds of a per-round value, so
 * ratios are formed within a round before the median rather than as a ratio of medians.
 * PrintLatency prints its sections in a fixed order, ending with one verdict line per goal from
 * bench_goals.h. PrintHashSpeed and PrintMemory each print a separate section.
 */
#include "benchmarks/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "benchmarks/bench_clock.h"
#include "benchmarks/bench_goals.h"
#include "secure_files/file_content.h"

namespace vandrel::bench {
namespace {

// The median over the rounds of get(round).
template <class Get>
double Median(const LatencyFigures& f, Get get) {
    // Median takes values[size / 2]. With 5 rounds that is the third smallest; with an even count
    // it is the upper of the two middle values, not their average. It needs at least one round.
    std::vector<double> values;
    for (int i = 0; i < f.rounds(); ++i) values.push_back(get(i));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Names are padded to 40 columns and seconds printed as 6.3f, so rows line up.
void Row(const char* what, double seconds) { std::printf("    %-40s %6.3f s\n", what, seconds); }

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintSteps(const LatencyFigures& f) {
    std::printf("  the tool's dialog thread from the click, in the order of its work (its own timestamps):\n");
    // Each step's median is taken separately, so the step rows need not add up to the
    // click-to-worker row below them.
    for (int step = 0; step < kStepCount; ++step)
        Row(kSteps[step].name, Median(f, [&](int i) { return f.runs[i].StepSeconds(step); }));
    Row("click to worker start", Median(f, [&](int i) { return f.runs[i].ClickToWorker(); }));
    // The package is signed: what its check adds to the preparation, the wait for the package's hash
    // included.
    const int check = StepEnding(kPhaseSignatureChecked);
    std::printf("      the signature check's share of the preparation: %.1f %%\n",
                100 * Median(f, [&](int i) { return f.runs[i].StepSeconds(check) / f.runs[i].ClickToWorker(); }));
}

// From the worker's start to the result box, by the tool's marks.
void PrintToTheResult(const LatencyFigures& f) {
    std::printf("  from the worker's start to the result box (its own timestamps):\n");
    // The four spans join end to start, from worker start to result shown, so together they cover
    // that whole stretch of a round.
    const std::pair<const char*, std::pair<Phase, Phase>> spans[] = {
        {"worker: deletion of the unpacked images", {kPhaseWorkerStarted, kPhaseUnpackedDeleted}},
        {"worker: image hash taken, device write", {kPhaseUnpackedDeleted, kPhaseDeviceWritten}},
        {"worker: clean-up after the write", {kPhaseDeviceWritten, kPhaseRunEnded}},
        {"run's end: record, driver status", {kPhaseRunEnded, kPhaseResultShown}},
    };
    for (const auto& [name, span] : spans)
        Row(name, Median(f, [&](int i) { return f.runs[i].Between(span.first, span.second); }));
    Row("click to result box shown", Median(f, [&](int i) { return f.runs[i].ClickToResult(); }));
    // boxSeen is this program's own stamp and the mark is the tool's. Both are on the performance
    // counter, so the difference is how long the box took to be noticed.
    Row("result box shown to seen by this program",
        Median(f, [&](int i) { return Seconds(f.runs[i].marks[kPhaseResultShown], f.runs[i].boxSeen); }));
    Row("the package's SHA-256 alone (FileHash)", Median(f, [&](int i) { return f.packageHash[i]; }));
    // MiB uses 2^20 bytes and MB/s uses 10^6. For example, 402653184 bytes prints as 384 MiB, and
    // hashed in 0.5 s it gives about 805 MB/s.
    std::printf("      %.0f MiB at %.0f MB/s\n", static_cast<double>(f.packageBytes) / (1 << 20),
                static_cast<double>(f.packageBytes) / 1e6 / Median(f, [&](int i) { return f.packageHash[i]; }));
}

void PrintBesideTheDialog(const LatencyFigures& f) {
    std::printf("  beside the dialog's thread, not part of click to worker start:\n");
    int decoysAhead = 0;
    // A bool adds as 0 or 1, so decoysAhead counts the rounds whose decoys-done mark is no later
    // than the flushed mark.
    for (const ToolRun& run : f.runs) decoysAhead += run.marks[kPhaseDecoysDone] <= run.marks[kPhaseFlushed];
    Row("decoys, on their own thread",
        Median(f, [&](int i) { return f.runs[i].Between(kPhaseRunFolderMade, kPhaseDecoysDone); }));
    std::printf("      made before the secure copy's flush had ended in %d of %d rounds\n", decoysAhead, f.rounds());
    // The listing is timed alone and kept out of the raw sum, since only its wait after the
    // extraction lies on the dialog's path.
    std::printf("    7za's listing: beside the extraction (alone %.3f s); only its wait after the extraction is on the "
                "path (above)\n",
                Median(f, [&](int i) { return f.raw[i].listing; }));
}

void PrintRawWork(const LatencyFigures& f) {
    std::printf("  the raw work on the same files:\n");
    Row("7za alone", Median(f, [&](int i) { return f.raw[i].sevenZip; }));
    Row("plain copy (CopyFileW)", Median(f, [&](int i) { return f.raw[i].copy; }));
    Row("its flush", Median(f, [&](int i) { return f.raw[i].flush; }));
    // This sum is the denominator of every per-round share and ratio in the goal lines.
    Row("sum", Median(f, [&](int i) { return f.raw[i].sum(); }));
    Row("7za's listing alone, not in the sum", Median(f, [&](int i) { return f.raw[i].listing; }));
}

// The same 7-Zip on the same package: how far apart the two sides' runs are, round by round, shows how
// much of the ratio is the disk rather than the tool.
void PrintPerRound(const LatencyFigures& f) {
    std::printf("  7za's extraction in the tool / 7za alone, per round:");
    // Each pair is the tool's extraction step next to the raw 7-Zip time of the same round, so a
    // round where both are slow points at the disk.
    for (int i = 0; i < f.rounds(); ++i)
        std::printf(" %.2f/%.2f", f.runs[i].StepSeconds(kExtractionStep), f.raw[i].sevenZip);
    std::printf("\n  click to worker start / raw work, per round:");
    for (int i = 0; i < f.rounds(); ++i) std::printf(" %.3f", f.runs[i].ClickToWorker() / f.raw[i].sum());
    std::printf("\n");
}

// The longest wait over all rounds and the phase it fell in, each round's longest, and every wait past
// the goal by phase.
void PrintResponsiveness(const LatencyFigures& f) {
    int longestRound = 0;
    // Starting at round 0 and replacing only on a strictly longer wait, the earliest round wins a
    // tie. Rounds are printed counting from 1.
    for (int i = 1; i < f.rounds(); ++i)
        if (Milliseconds(LongestWait(f.runs[i])) > Milliseconds(LongestWait(f.runs[longestRound]))) longestRound = i;
    const AnswerWait longest = LongestWait(f.runs[longestRound]);
    std::printf("    responsiveness: longest wait for the dialog to answer, click to result box: %.0f ms (round %d, "
                "in \"%s\") (goal < %.0f ms): %s\n",
                Milliseconds(longest), longestRound + 1, PhaseOf(f.runs[longestRound], longest).c_str(),
                kLongestWaitGoalMs, Verdict(Milliseconds(longest) < kLongestWaitGoalMs));
    std::printf("      longest per round:");
    for (const ToolRun& run : f.runs)
        std::printf(" %.0f ms (%s);", Milliseconds(LongestWait(run)), PhaseOf(run, LongestWait(run)).c_str());
    std::printf("\n");
    const std::map<std::string, std::pair<int, double>> late = LateWaitsByPhase(f.runs, kLongestWaitGoalMs);
    // This line is printed only when some wait reached the goal. Its phases follow the map's
    // order, sorted by name.
    if (!late.empty()) {
        std::printf("      every wait of %.0f ms or more, by phase:", kLongestWaitGoalMs);
        for (const auto& [phase, seen] : late)
            std::printf(" %s %d (longest %.0f ms);", phase.c_str(), seen.first, seen.second);
        std::printf("\n");
    }
}

// Every step but 7-Zip's extraction, the copy and its flush, as a share of the raw work: both sides of a
// round see the same disk, but a busy host moves each by tenths of a second; this share does not.
void PrintOwnWork(const LatencyFigures& f) {
    const double ownShare = Median(f, [&](int i) { return f.runs[i].OwnWork() / f.raw[i].sum(); });
    std::printf("    own work: the tool's work beyond 7za's extraction, the copy and its flush: median %.3f s, %.1f %% of "
                "the raw work (goal <= %.0f %%): %s\n",
                Median(f, [&](int i) { return f.runs[i].OwnWork(); }), 100 * ownShare, 100 * kOwnWorkGoalShare,
                Verdict(ownShare <= kOwnWorkGoalShare));
    std::vector<std::pair<double, int>> ownSteps;
    for (int step = 0; step < kStepCount; ++step)
        if (!kSteps[step].raw) ownSteps.push_back({Median(f, [&](int i) { return f.runs[i].StepSeconds(step); }), step});
    // Sorting through reverse iterators orders the pairs descending, longest median first. Equal
    // seconds fall back to the higher step index.
    std::sort(ownSteps.rbegin(), ownSteps.rend());
    std::printf("      made up of (medians):");
    for (const auto& [seconds, step] : ownSteps)
        std::printf(" %s %.3f s (%.1f %%);", kSteps[step].name, seconds,
                    100 * Median(f, [&](int i) { return f.runs[i].StepSeconds(step) / f.raw[i].sum(); }));
    std::printf("\n");
}

// The CRC-32 the copy's loop computes, timed alone over the same bytes.
void PrintImageCheck(const LatencyFigures& f) {
    // The CRC-32 time is set against the same round's raw sum before the median, like the other
    // shares.
    const double crcShare = Median(f, [&](int i) { return f.crc[i] / f.raw[i].sum(); });
    // kFileBlockBytes is shown in KiB, the block size the copy's loop checks in.
    std::printf("    image check: CRC-32 of %u MiB in %lu KiB blocks (UpdateCrc32 alone): median %.3f s, %.1f %% of the "
                "raw work (goal < %.0f %%): %s\n",
                f.mib, static_cast<unsigned long>(kFileBlockBytes / 1024), Median(f, [&](int i) { return f.crc[i]; }),
                100 * crcShare, 100 * kImageCheckGoalShare, Verdict(crcShare < kImageCheckGoalShare));
}

void PrintResultBeyondWork(const LatencyFigures& f) {
    // Only the leftover is judged: click to result minus preparation and worker work, as each run
    // computes it. The three parts printed beside it are separate medians.
    const double beyond = Median(f, [&](int i) { return f.runs[i].ResultBeyondWork(); });
    std::printf("    click to result box: median %.3f s, beyond the preparation (%.3f s) and the worker's work (%.3f s): "
                "median %.3f s (goal <= %.1f s): %s\n",
                Median(f, [&](int i) { return f.runs[i].ClickToResult(); }),
                Median(f, [&](int i) { return f.runs[i].ClickToWorker(); }),
                Median(f, [&](int i) { return f.runs[i].WorkerWork(); }), beyond, kResultBeyondWorkGoalSeconds,
                Verdict(beyond <= kResultBeyondWorkGoalSeconds));
    std::printf("      beyond the work, per round:");
    for (const ToolRun& run : f.runs) std::printf(" %.3f", run.ResultBeyondWork());
    // A second view of the leftover, measured beyond the library's device write alone, so the
    // worker's deletions and clean-up fall inside it.
    std::printf("\n      beyond the library's write alone (%.3f s), the worker's deletions and clean-up counted: "
                "median %.3f s\n",
                Median(f, [&](int i) { return f.runs[i].DeviceWrite(); }),
                Median(f, [&](int i) { return f.runs[i].ResultBeyondDeviceWrite(); }));
}

void PrintClickToWorker(const LatencyFigures& f) {
    // The ratio is formed per round before the median. A tool that added nothing would read close
    // to 1.0.
    const double ratio = Median(f, [&](int i) { return f.runs[i].ClickToWorker() / f.raw[i].sum(); });
    std::printf("    click to worker start / raw work: median of the per-round ratios %.3f (goal <= %.2f): %s\n", ratio,
                kClickToWorkerGoalRatio, Verdict(ratio <= kClickToWorkerGoalRatio));
}

void PrintSecureCopy(const LatencyFigures& f) {
    // Raw copy seconds over the tool's copy seconds equals the tool's throughput over CopyFileW's.
    // For example, 2.0 s against 2.1 s gives 0.952, just over the 0.95 goal. The 1e-6 floor keeps
    // a zero-length copy step from dividing by zero.
    const double copyRatio =
        Median(f, [&](int i) { return f.raw[i].copy / std::max(f.runs[i].StepSeconds(kCopyStep), 1e-6); });
    std::printf("    secure copy throughput / CopyFileW: median %.2f (goal >= %.2f): %s\n", copyRatio,
                kSecureCopyGoalRatio, Verdict(copyRatio >= kSecureCopyGoalRatio));
}

void PrintWarmStart(const LatencyFigures& f) {
    std::printf("    start to the first [Status] line, warm: %.2f s (goal <= %.1f s): %s\n", f.startup,
                kWarmStartGoalSeconds, Verdict(f.startup <= kWarmStartGoalSeconds));
}

void PrintClose(const LatencyFigures& f) {
    // The driver's removal is subtracted before judging. A close of 0.5 s with 0.3 s of removal
    // leaves 0.2 s against the goal.
    const double ownClose = f.closing - f.driverRemoval;
    std::printf("    close after the writes: %.2f s, of which driver removal %.2f s: the tool's own work %.2f s "
                "(goal <= %.1f s): %s\n",
                f.closing, f.driverRemoval, ownClose, kCloseGoalSeconds, Verdict(ownClose <= kCloseGoalSeconds));
}

void PrintGoals(const LatencyFigures& f) {
    std::printf("  goals:\n");
    PrintResponsiveness(f);
    PrintOwnWork(f);
    PrintImageCheck(f);
    PrintClickToWorker(f);
    PrintResultBeyondWork(f);
    PrintSecureCopy(f);
    PrintWarmStart(f);
    PrintClose(f);
}

}  // namespace

void PrintLatency(const LatencyFigures& figures) {
    // The build is named by pointer width: 8 bytes prints x86-64, anything else x86.
    std::printf("latency: 3 images of %u MiB, %s build, median of %d rounds\n", figures.mib,
                sizeof(void*) == 8 ? "x86-64" : "x86", figures.rounds());
    PrintSteps(figures);
    PrintToTheResult(figures);
    PrintBesideTheDialog(figures);
    PrintRawWork(figures);
    PrintPerRound(figures);
    PrintGoals(figures);
}

void PrintHashSpeed(const HashSpeed& speed) {
    std::printf("hash: SHA-256 of %u MiB in memory, 64 KiB updates, %s build (best of 3): CNG %.0f MB/s, portable "
                "%.0f MB/s, SHA extensions ", speed.mib, sizeof(void*) == 8 ? "x86-64" : "x86", speed.cng,
                speed.portable);
    // Any value not above zero prints as "not on this processor", including a measure that was not
    // taken.
    if (speed.shaExtensions > 0) std::printf("%.0f MB/s\n", speed.shaExtensions);
    else std::printf("not on this processor\n");
    std::printf("  the file read from the cache at offsets of its own (medians of 5): block, reads alone, reads with "
                "the tool's SHA-256:\n");
    for (const HashSpeed::BlockReads& reads : speed.reads)
        std::printf("    %5u KiB %7.0f MB/s %7.0f MB/s\n", reads.kib, reads.readOnly, reads.hashed);
}

void PrintMemory(uint32_t mib, SIZE_T peakWorkingSetBytes) {
    // Bytes become MiB by dividing by 1024 * 1024, printed to one decimal.
    std::printf("memory: image %u MiB; peak working set %.1f MiB\n", mib,
                static_cast<double>(peakWorkingSetBytes) / (1024.0 * 1024.0));
}

}  // namespace vandrel::bench
