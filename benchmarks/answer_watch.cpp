/*
 * Records, on a background thread, how long the tool's dialog takes to answer a WM_NULL sent about
 * every 20 ms, and places each recorded wait on a run's timeline. The constructor starts the
 * thread at once, and the thread appends each wait to waits_ under lock_ until Stop sets stop_ and
 * joins it. Between reads waits_ without taking the lock, so it belongs after Stop. The free
 * functions pick a run's longest wait, name the span a wait overlaps most, and tally the waits
 * past a threshold by span name.
 */
#include "benchmarks/answer_watch.h"

#include <algorithm>
#include <cstdio>

#include "benchmarks/bench_clock.h"
#include "benchmarks/tool_run.h"

namespace vandrel::bench {
namespace {

int64_t Overlap(int64_t from, int64_t to, const AnswerWait& wait) {
    // The length of the intersection of from..to with asked..answered, clamped at zero. For
    // example, span 10..20 against wait 15..30 gives min(20,30) - max(10,15) = 5. Ranges that do
    // not meet give a negative difference, which the max turns into 0.
    return std::max<int64_t>(0, std::min(to, wait.answered) - std::max(from, wait.asked));
}

// The span of the timeline a wait overlaps most; null when it overlaps none.
const Span* SpanOf(const std::vector<Span>& timeline, const AnswerWait& wait) {
    const Span* found = nullptr;
    int64_t most = 0;
    for (const Span& span : timeline) {
        const int64_t overlap = Overlap(span.from, span.to, wait);
        // Only a strictly greater overlap replaces the found span. On a tie the earlier span in
        // the timeline keeps it, and a wait that only touches span edges (overlap 0) finds none.
        if (overlap > most) {
            most = overlap;
            found = &span;
        }
    }
    return found;
}

}  // namespace

// The thread starts in the initializer list. The lambda's this is already usable because thread_
// is declared after stop_, lock_ and waits_, and members are built in declaration order.
AnswerWatch::AnswerWatch(HWND dialog) : thread_([this, dialog] { AskUntilStopped(dialog); }) {}

// Joining here keeps the thread from touching waits_ after the object is destroyed.
AnswerWatch::~AnswerWatch() { Stop(); }

void AnswerWatch::Stop() {
    stop_ = true;
    // A second Stop finds the thread no longer joinable and returns at once.
    if (thread_.joinable()) thread_.join();
}

void AnswerWatch::AskUntilStopped(HWND dialog) {
    // stop_ is read once per loop, so Stop can wait a whole round: up to the 60 s timeout of the
    // send plus the 20 ms sleep.
    while (!stop_) {
        // The two stamps bracket the send. A wait therefore includes the time the dialog's thread
        // took to reach the message, or the full timeout when it never did. The send's own result
        // is not looked at.
        const int64_t asked = Now();
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored);
        const int64_t answered = Now();
        {
            std::lock_guard<std::mutex> guard(lock_);
            waits_.push_back({asked, answered});
        }
        ::Sleep(20);
    }
}

std::vector<AnswerWait> AnswerWatch::Between(int64_t from, int64_t to) const {
    std::vector<AnswerWait> found;
    // A wait counts when it overlaps from..to at all: answered after from and asked before to. A
    // wait that only touches an edge is left out.
    for (const AnswerWait& wait : waits_)
        if (wait.answered > from && wait.asked < to) found.push_back(wait);
    return found;
}

double Milliseconds(const AnswerWait& wait) { return 1000 * Seconds(wait.asked, wait.answered); }

AnswerWait LongestWait(const ToolRun& run) {
    // Starting from a zero-length wait and replacing only on a strictly longer one does two
    // things. It keeps the first of equally long waits, and it returns {0, 0} for a run with no
    // waits.
    AnswerWait longest{0, 0};
    for (const AnswerWait& wait : run.waits)
        if (wait.answered - wait.asked > longest.answered - longest.asked) longest = wait;
    return longest;
}

std::string PhaseOf(const ToolRun& run, const AnswerWait& wait) {
    const std::vector<Span> timeline = Timeline(run);
    const Span* found = SpanOf(timeline, wait);
    if (!found) return "outside the marks";
    // snprintf truncates text longer than 160 bytes rather than overflowing.
    char phase[160];
    // The wait's start is clamped to the span's start, so a wait begun before its span reads 0.00
    // s into it. The decoys clause checks overlap with the run-folder-made to decoys-done stretch
    // whichever span the wait was assigned to.
    std::snprintf(phase, sizeof phase, "%s, asked %.2f s into it%s", found->name,
                  Seconds(found->from, std::max(found->from, wait.asked)),
                  Overlap(run.marks[kPhaseRunFolderMade], run.marks[kPhaseDecoysDone], wait) > 0
                      ? ", decoys being made beside it" : "");
    return phase;
}

std::map<std::string, std::pair<int, double>> LateWaitsByPhase(const std::vector<ToolRun>& runs, double thresholdMs) {
    std::map<std::string, std::pair<int, double>> late;
    for (const ToolRun& run : runs) {
        const std::vector<Span> timeline = Timeline(run);
        for (const AnswerWait& wait : run.waits) {
            // The threshold is inclusive: a wait of exactly thresholdMs is counted.
            if (Milliseconds(wait) < thresholdMs) continue;
            const Span* span = SpanOf(timeline, wait);
            // Every wait outside all spans shares one key. A key's pair starts at {0, 0.0} on its
            // first use.
            auto& [count, most] = late[span ? span->name : "outside the marks"];
            ++count;
            most = std::max(most, Milliseconds(wait));
        }
    }
    return late;
}

}  // namespace vandrel::bench
