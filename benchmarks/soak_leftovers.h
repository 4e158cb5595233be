// What a killed tool may leave behind, as the soak looks for it after the next start: firmware in the
// workspace or the temporary folder, files registered for deletion at restart, history records.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vandrel::bench {

// Files below folder (all levels) that hold firmware: named .img, or of one of sizes (the images' and
// the package's). Full paths.
std::set<std::wstring> FirmwareFilesBelow(const std::wstring& folder, const std::vector<uint64_t>& sizes);

// How many files below folders are registered for deletion at restart.
size_t PendingDeletionsBelow(const std::vector<std::wstring>& folders);

// The records of the tool's history and whether its last line is whole.
struct HistoryCount {
    size_t records = 0;  // header excluded
    bool whole = true;
};
HistoryCount CountHistory();

}  // namespace vandrel::bench
