// Whether the tool's dialog answers while it works: a thread asks it every 20 ms and keeps every wait
// for an answer; each wait is then set against the run's timeline to name the phase it fell in.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vandrel::bench {

struct ToolRun;

// One wait for the dialog's answer, on the benchmark's clock.
struct AnswerWait {
    int64_t asked, answered;
};

// Asks the dialog (WM_NULL) every 20 ms from its own thread, from construction until Stop.
class AnswerWatch {
public:
    explicit AnswerWatch(HWND dialog);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    void Stop();
    // The waits that overlap from..to; after Stop.
    std::vector<AnswerWait> Between(int64_t from, int64_t to) const;

private:
    void AskUntilStopped(HWND dialog);

    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<AnswerWait> waits_;
    std::thread thread_;  // last: it starts once everything it uses exists
};

double Milliseconds(const AnswerWait& wait);

// The longest wait of a run; a run without waits gives a zero-length one.
AnswerWait LongestWait(const ToolRun& run);

// The phase a wait fell in: the span of the run's timeline it overlaps most, how far into it the wait
// began, and whether the decoys were being made meanwhile on their own thread; "outside the marks" when
// it overlaps none.
std::string PhaseOf(const ToolRun& run, const AnswerWait& wait);

// Every wait of at least thresholdMs over all runs, by the name of the span it fell in: how many, and
// the longest (ms).
std::map<std::string, std::pair<int, double>> LateWaitsByPhase(const std::vector<ToolRun>& runs, double thresholdMs);

}  // namespace vandrel::bench
