// Where a record goes, in real folders under Wine: first into the workspace's private history (the
// record of truth), then into the copy in Log\ beside the tool, which is the Log folder inside the tool
// folder pinned at the start, wherever the path that named it leads later, and which is written on a
// thread of its own that no record of truth waits for.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/history_log.h"
#include "app/log_folder.h"
#include <algorithm>
#include <memory>

#include "common/scope_exit.h"
#include "common/text.h"
#include "secure_files/real_path.h"
#include "tests/support/recording_output.h"
#include "tests/support/stalling_files.h"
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

    // Long enough for a copy on a local disk; a copy that takes longer stalled.
    static constexpr DWORD kCopyLimitMs = 10000;

    TempDir parent_;
    // Shared with the copies' thread; read once they have been waited for.
    std::shared_ptr<RecordingOutput> output_ = std::make_shared<RecordingOutput>();
};

// The copy beside the tool is the user's to edit or delete; the workspace's holds every record still.
TEST_F(LogFolderTest, EveryRecordGoesIntoTheWorkspacesHistoryAndIsMirroredBesideTheTool) {
    LogFolder logs;
    logs.Open(ToolFolder(), *output_);
    EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(L"first"), output_));
    ASSERT_TRUE(logs.WaitForCopies(kCopyLimitMs));
    EXPECT_EQ(HistoryOf({L"first"}), ReadFileBytes(ToolFolder() + L"Log\\history.csv"));

    ASSERT_TRUE(::DeleteFileW((ToolFolder() + L"Log\\history.csv").c_str()));  // as any program of the user can
    EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(L"second"), output_));
    ASSERT_TRUE(logs.WaitForCopies(kCopyLimitMs));

    EXPECT_EQ(HistoryOf({L"first", L"second"}), ReadFileBytes(TruthPath()));
    EXPECT_EQ(HistoryOf({L"second"}), ReadFileBytes(ToolFolder() + L"Log\\history.csv"));
    EXPECT_TRUE(output_->lines.empty());
    EXPECT_TRUE(output_->boxes.empty());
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
        logs.Open(parent_ / L"link\\", *output_);
    }
    const UnixFolderLink toPlanted(parent_ / L"link", planted);
    ASSERT_TRUE(toPlanted.made());

    EXPECT_TRUE(SameRealPath(RealPathOf(ToolFolder()) + L"\\Log\\", logs.ForLibrary(*output_)));
    logs.AppendRecord(Record(L"written"), output_);
    ASSERT_TRUE(logs.WaitForCopies(kCopyLimitMs));

    EXPECT_EQ(HistoryOf({L"written"}), ReadFileBytes(ToolFolder() + L"Log\\history.csv"));
    EXPECT_TRUE(ListEntries(planted + L"Log\\").empty());
    EXPECT_TRUE(output_->lines.empty()) << "nothing was refused";
}

// A Log beside the tool that is refused: the record of truth is written all the same, and the message
// list names where the only copy went.
TEST_F(LogFolderTest, WithoutLogBesideTheToolTheRecordIsKeptInTheWorkspaceAndTold) {
    ASSERT_TRUE(WriteFileBytes(ToolFolder() + L"Log", "a file, no folder"));
    LogFolder logs;
    logs.Open(ToolFolder(), *output_);
    ASSERT_EQ(1u, output_->lines.size());
    EXPECT_EQ(0u, output_->lines[0].find(L"The log folder " + ToolFolder() + L"Log\\ is a link, no folder"));

    EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(L"written"), output_));
    EXPECT_EQ(HistoryOf({L"written"}), ReadFileBytes(TruthPath()));
    EXPECT_EQ(L"The write history was written to " + TruthPath() + L".", output_->lines.back());
    EXPECT_EQ("a file, no folder", ReadFileBytes(ToolFolder() + L"Log"));
}


// Log\ beside the tool on a share or a disk that stops answering (the stalling file system, whose reads
// wait until released; an oplock would hold the copy the same way): its copy waits, and the records after
// it reach the record of truth all the same, at once. Once the reads come back the copies end alone, each
// told as given up (that file system takes no writes), and nobody had to wait for them.
TEST_F(LogFolderTest, ACopyBesideTheToolThatStallsHoldsUpNoLaterRecordOfTruth) {
    std::string why;
    const StallingFiles stalling = FindStallingFiles(why);
    if (stalling.mount.empty()) GTEST_SKIP() << why;
    ::DeleteFileW(stalling.release.c_str());
    const std::wstring tool = Format(L"history-%lu\\", ::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW((stalling.source + tool).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((stalling.source + tool + L"Log").c_str(), nullptr));
    // A history there already: the copy's first act is to read its start, and that read stalls.
    ASSERT_TRUE(WriteFileBytes(stalling.source + tool + L"Log\\history.csv", HistoryOf({L"earlier"})));
    LogFolder logs;
    const ScopeExit release([&] {
        WriteFileBytes(stalling.release, "");
        EXPECT_TRUE(logs.WaitForCopies(60000)) << "a stalled copy ended once its reads came back";
        RemoveTree(stalling.source + tool);
    });
    logs.Open(stalling.mount + tool, *output_);
    ASSERT_TRUE(output_->lines.empty()) << "Log beside the tool was taken";

    const ULONGLONG started = ::GetTickCount64();
    for (const wchar_t* result : {L"first", L"second", L"third"})
        EXPECT_EQ(TruthPath(), logs.AppendRecord(Record(result), output_)) << result;
    EXPECT_LT(::GetTickCount64() - started, 5000u) << "a record of truth waited for a copy";
    EXPECT_EQ(HistoryOf({L"first", L"second", L"third"}), ReadFileBytes(TruthPath()));
    EXPECT_FALSE(logs.WaitForCopies(1000)) << "the copy beside the tool did not stall: this test shows nothing";

    WriteFileBytes(stalling.release, "");
    ASSERT_TRUE(logs.WaitForCopies(60000));
    const std::wstring toldWithoutCopy = L"The write history was written to " + TruthPath() + L".";
    EXPECT_EQ(3, std::count(output_->lines.begin(), output_->lines.end(), toldWithoutCopy));
    EXPECT_EQ(HistoryOf({L"earlier"}), ReadFileBytes(stalling.source + tool + L"Log\\history.csv"));
}

}  // namespace
}  // namespace vandrel::test
