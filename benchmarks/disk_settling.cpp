#include "benchmarks/disk_settling.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "tests/support/temp_dir.h"
#include "tool-driver/window_driver.h"

namespace vandrel::bench {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// Dirty and written-back memory in KiB as Linux reports it, or -1 where there is no such report (Windows).
long long PendingWritesKiB() {
    const std::string meminfo = ReadFileBytes(L"Z:\\proc\\meminfo");
    if (meminfo.empty()) return -1;
    long long total = 0;
    for (const char* key : {"\nDirty:", "\nWriteback:"}) {
        const size_t at = meminfo.find(key);
        if (at != std::string::npos) total += std::atoll(meminfo.c_str() + at + std::strlen(key));
    }
    return total;
}

// Sectors written and discarded so far, plus requests in flight, over every disk Linux reports, or -1
// where there is no such report (Windows). Unchanged over a while means the disk is idle.
long long DiskActivity() {
    const std::string stats = ReadFileBytes(L"Z:\\proc\\diskstats");
    if (stats.empty()) return -1;
    std::istringstream lines(stats);
    long long total = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string major, minor, name;
        words >> major >> minor >> name;
        // The counters after the name, from 0: 6 sectors written, 8 in flight, 13 sectors discarded.
        std::vector<long long> counters;
        for (long long value; words >> value;) counters.push_back(value);
        for (size_t i : {6u, 8u, 13u})
            if (i < counters.size()) total += counters[i];
    }
    return total;
}

// A flushed marker file makes the file system commit its journal now, which also sends the discards of
// deleted files that a "discard" mount would otherwise issue at its next periodic commit, in the middle
// of a measure.
void CommitJournal() {
    TempDir marker;
    UniqueFile file(::CreateFileW((marker / L"settle").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (file) ::FlushFileBuffers(file.get());
}

// Waits until the disk's counters stay unchanged over half a second.
void WaitForIdleDisk() {
    long long last = DiskActivity();
    driving::WaitFor(
        [&] {
            ::Sleep(500);
            const long long now = DiskActivity();
            const bool idle = now == last;
            last = now;
            return idle;
        },
        60000);
}

}  // namespace

// On a slow disk, what one side left behind costs the other seconds.
void SettleDisk() {
    CommitJournal();
    driving::WaitFor([] { return PendingWritesKiB() < 8 * 1024; }, 60000);
    WaitForIdleDisk();
    ::Sleep(500);
}

}  // namespace vandrel::bench
