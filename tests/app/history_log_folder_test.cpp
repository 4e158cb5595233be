// Where a record goes, in real folders under Wine: first into the workspace's private history (the
// record of truth), then into the copy in Log\ beside the tool, which is the Log folder inside the tool
// folder pinned at the start, wherever the path that named it leads later.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/history_log.h"
#include "app/log_folder.h"
#include "secure_files/real_path.h"
#include "tests/support/recording_output.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"

namespace vandrel::test {
namespace {

HistoryRecord Record(const std::wstring& result) {
    HistoryRecord record;
    record.time = L"2026-12-11T04:05:06+01:00";
    record.action = L"write";
    record.result = result;
    record.resultCode = L"written";
    return record;
}

// What a new history holds after the given records.
std::string HistoryOf(std::initializer_list<const wchar_t*> results) {
    std::string text = "\xEF\xBB\xBF" + HistoryHeader();
    for (const wchar_t* result : results) text += HistoryLine(Record(result));
    return text;
}

// A tool folder of its own beside an isolated workspace.
class LogFolderTest : public WorkspaceTest {
protected:
    std::wstring ToolFolder() const { return parent_ / L"tool\\"; }
    std::wstring TruthPath() const { return base() + L"Log\\history.csv"; }
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(::CreateDirectoryW(ToolFolder().c_str(), nullptr));
    }

    TempDir parent_;
    RecordingOutput output_;
};

// The copy beside the tool is the user's to edit or delete; the workspace's holds every record still.
TEST_F(LogFolderTest, EveryRecordGoesIntoTheWorkspacesHistoryAndIsMirroredBesideTheTool) {
    LogFolder logs;
    logs.Open(ToolFolder(), output_);
    EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(L"first"), output_));
    EXPECT_EQ(HistoryOf({L"first"}), ReadFileBytes(ToolFolder() + L"Log\\history.csv"));

    ASSERT_TRUE(::DeleteFileW((ToolFolder() + L"Log\\history.csv").c_str()));  // as any program of the user can
    EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(L"second"), output_));

    EXPECT_EQ(HistoryOf({L"first", L"second"}), ReadFileBytes(TruthPath()));
    EXPECT_EQ(HistoryOf({L"second"}), ReadFileBytes(ToolFolder() + L"Log\\history.csv"));
    EXPECT_TRUE(output_.lines.empty());
    EXPECT_TRUE(output_.boxes.empty());
}

// The tool started through a link on its path (a junction in the user's folders, which the user can turn
// elsewhere while the tool runs), and the link turned to a folder with a Log of its own: the Log folder
// is still the one beside the running tool, and the other folder gets nothing.
TEST_F(LogFolderTest, TheLogFolderIsTheOneInTheToolFolderPinnedAtTheStart) {
    const std::wstring planted = parent_ / L"planted\\";
    ASSERT_TRUE(::CreateDirectoryW(planted.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((planted + L"Log").c_str(), nullptr));
    LogFolder logs;
    {
        const UnixFolderLink toTool(parent_ / L"link", ToolFolder());
        ASSERT_TRUE(toTool.made());
        logs.Open(parent_ / L"link\\", output_);
    }
    const UnixFolderLink toPlanted(parent_ / L"link", planted);
    ASSERT_TRUE(toPlanted.made());

    EXPECT_TRUE(SameRealPath(RealPathOf(ToolFolder()) + L"\\Log\\", logs.ForLibrary(output_)));
    logs.AppendRecord(Record(L"written"), output_);

    EXPECT_EQ(HistoryOf({L"written"}), ReadFileBytes(ToolFolder() + L"Log\\history.csv"));
    EXPECT_TRUE(ListEntries(planted + L"Log\\").empty());
    EXPECT_TRUE(output_.lines.empty()) << "nothing was refused";
}

// A Log beside the tool that is refused: the record of truth is written all the same, and the message
// list names where the only copy went.
TEST_F(LogFolderTest, WithoutLogBesideTheToolTheRecordIsKeptInTheWorkspaceAndTold) {
    ASSERT_TRUE(WriteFileBytes(ToolFolder() + L"Log", "a file, no folder"));
    LogFolder logs;
    logs.Open(ToolFolder(), output_);
    ASSERT_EQ(1u, output_.lines.size());
    EXPECT_EQ(0u, output_.lines[0].find(L"The log folder " + ToolFolder() + L"Log\\ is a link, no folder"));

    EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(L"written"), output_));
    EXPECT_EQ(HistoryOf({L"written"}), ReadFileBytes(TruthPath()));
    EXPECT_EQ(L"The write history was written to " + TruthPath() + L".", output_.lines.back());
    EXPECT_EQ("a file, no folder", ReadFileBytes(ToolFolder() + L"Log"));
}

}  // namespace
}  // namespace vandrel::test
