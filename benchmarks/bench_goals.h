// The benchmark's goals, each named once: the report judges its figures by them, and README.md points
// here instead of repeating them.
#pragma once

namespace vandrel::bench {

// Responsiveness: the longest wait for the dialog to answer, click to result box, stays under this (ms).
constexpr double kLongestWaitGoalMs = 50;
// The tool's own work beyond 7-Zip's extraction, the copy and its flush: at most this share of the raw work.
constexpr double kOwnWorkGoalShare = 0.03;
// The image check's CRC-32, timed alone over the image's bytes: under this share of the raw work.
constexpr double kImageCheckGoalShare = 0.02;
// Click to worker start over the raw work (the median of the per-round ratios): at most this.
constexpr double kClickToWorkerGoalRatio = 1.05;
// The secure copy's throughput over CopyFileW's on the same file: at least this.
constexpr double kSecureCopyGoalRatio = 0.95;
// Click to the result box shown (the tool's marks) beyond the preparation (click to worker start) and the
// worker's work (the unpacked images deleted, the image's hash taken, the device written, the clean-up):
// what the run's end adds (its record with the firmware's hashes, the driver status), at most this (s).
constexpr double kResultBeyondWorkGoalSeconds = 0.2;
// The start of Vandrel.exe to its first "[Status]" line, warm: at most this (s).
constexpr double kWarmStartGoalSeconds = 1.0;
// The close after the writes, the driver's removal left out: at most this (s).
constexpr double kCloseGoalSeconds = 0.3;
// The peak working set has no number to meet: it stays flat from the 16 MiB to the 512 MiB image (the
// two "memory:" lines side by side).

}  // namespace vandrel::bench
