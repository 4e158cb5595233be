#include "benchmarks/soak_leftovers.h"

#include <windows.h>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/support/csv_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_folders.h"
#include "tests/workspace/workspace_test_support.h"

namespace vandrel::bench {

namespace {

bool EndsWithImg(const std::wstring& name) {
    return name.size() >= 4 && _wcsicmp(name.c_str() + name.size() - 4, L".img") == 0;
}

void CollectFirmware(const std::wstring& folder, const std::vector<uint64_t>& sizes, std::set<std::wstring>& found) {
    WIN32_FIND_DATAW entry{};
    UniqueFind find(::FindFirstFileW((folder + L"*").c_str(), &entry));
    if (!find) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // nothing of the tool's
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectFirmware(path + L"\\", sizes, found);
            continue;
        }
        const uint64_t size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        bool firmwareSized = false;
        for (uint64_t s : sizes) firmwareSized = firmwareSized || s == size;
        if (EndsWithImg(name) || firmwareSized) found.insert(path);
    } while (::FindNextFileW(find.get(), &entry));
}

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
    // Recorded in NT form: "\??\C:\...".
    return AsciiLower(path).rfind(AsciiLower(L"\\??\\" + folder), 0) == 0;
}

}  // namespace

std::set<std::wstring> FirmwareFilesBelow(const std::wstring& folder, const std::vector<uint64_t>& sizes) {
    std::set<std::wstring> found;
    CollectFirmware(folder, sizes, found);
    return found;
}

size_t PendingDeletionsBelow(const std::vector<std::wstring>& folders) {
    size_t count = 0;
    for (const std::wstring& path : test::PendingDeletionPaths())
        for (const std::wstring& folder : folders) count += IsBelow(path, folder);
    return count;
}

HistoryCount CountHistory() {
    const std::string bytes = test::ReadFileBytes(test::HistoryPath());
    HistoryCount count;
    if (bytes.empty()) return count;
    const test::CsvRecords parsed = test::ParseCsv(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes);
    count.records = parsed.records.empty() ? 0 : parsed.records.size() - 1;
    count.whole = parsed.endsWhole;
    for (const auto& record : parsed.records)
        count.whole = count.whole && record.size() == parsed.records.front().size();
    return count;
}

}  // namespace vandrel::bench
