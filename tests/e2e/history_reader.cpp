/*
 * Reads the tool's CSV history for the end-to-end tests. HistorySideFiles finds the extra
 * history-* files in the Log folder beside the tool, and ReadHistory turns one file into rows
 * keyed by header name. Format faults are reported as gtest expectations rather than stopping the
 * test.
 */
#include "tests/e2e/history_reader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/csv_records.h"
#include "tests/support/driving.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"

namespace vandrel::test {

namespace {

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    // The first call, with MB_ERR_INVALID_CHARS, only measures the result and returns 0 on invalid
    // UTF-8; in that case the returned string is left empty.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0);
    EXPECT_GT(length, 0) << "not UTF-8";
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

}  // namespace

std::vector<std::wstring> HistorySideFiles() {
    std::vector<std::wstring> files;
    for (const std::wstring& name : ListEntries(BinFolder() + L"Log\\"))
        if (name.compare(0, 8, L"history-") == 0) files.push_back(BinFolder() + L"Log\\" + name);
    return files;
}

std::vector<HistoryRow> ReadHistory(const std::wstring& path) {
    const std::string bytes = ReadFileBytes(path);
    std::vector<HistoryRow> rows;
    if (bytes.empty()) return rows;
    EXPECT_EQ(0u, bytes.find("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
    const CsvRecords parsed = ParseCsv(bytes.substr(3));
    EXPECT_TRUE(parsed.endsWhole) << "the last record ends with CRLF";
    const std::vector<std::vector<std::string>>& records = parsed.records;
    if (records.empty()) return rows;
    const std::vector<std::string>& header = records.front();
    EXPECT_EQ(17u, header.size());
    for (size_t r = 1; r < records.size(); ++r) {
        EXPECT_EQ(header.size(), records[r].size()) << "record " << r;
        HistoryRow row;
        // Cells beyond the header's count are dropped, and a repeated column name keeps the value
        // of its last column.
        for (size_t c = 0; c < header.size() && c < records[r].size(); ++c)
            row[FromUtf8(header[c])] = FromUtf8(records[r][c]);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace vandrel::test
