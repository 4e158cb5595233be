// The write history through the real window: every write run (success, failure, refusal) and every
// version read leaves exactly one record in the workspace's Log\history.csv (the record of truth) and its
// copy in Log\history.csv beside the tool, and a copy that cannot be written leaves it in a file beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "common/scope_exit.h"
#include "common/text.h"
#include "package/package_listing.h"
#include "package/package_password.h"
#include "tests/package/package_test_support.h"
#include "tests/e2e/history_reader.h"
#include "tests/e2e/write_run_fixture.h"
#include "tests/support/sha256_hex.h"
#include "tests/workspace/workspace_test_support.h"
#include "secure_files/path_form.h"

namespace vandrel::test {
namespace {

// Takes a snapshot of both histories before each test, so a test sees only the records its own
// runs append, even when earlier tests or runs left records behind.
class HistoryTest : public WriteRunTest {
protected:
    void SetUp() override {
        WriteRunTest::SetUp();
        // Both snapshots are taken before any test step starts the tool, so every record found
        // later belongs to the test.
        before_ = ReadHistory(HistoryPath());
        truthBefore_ = ReadHistory(TruthPath());
    }
    static std::wstring TruthPath() { return WorkspaceBase() + L"Log\\history.csv"; }
    // The records added since the test began, beside the tool (or in the record of truth).
    std::vector<HistoryRow> Added(bool truth = false) const {
        // Added treats the first before.size() rows as old and returns the rest; e.g. 5 rows
        // before and 6 now returns one row.
        const std::vector<HistoryRow>& before = truth ? truthBefore_ : before_;
        std::vector<HistoryRow> rows = ReadHistory(truth ? TruthPath() : HistoryPath());
        // The min keeps the erase in range when the file now holds fewer rows than before, e.g.
        // after it was replaced: 3 rows against 5 before erase all 3 and return none.
        rows.erase(rows.begin(), rows.begin() + std::min(rows.size(), before.size()));
        return rows;
    }
    std::vector<HistoryRow> before_;
    std::vector<HistoryRow> truthBefore_;
};

TEST_F(HistoryTest, ASuccessfulWriteNamesTheFirmwareTheImageAndTheDevice) {
    ASSERT_TRUE(Start());
    const std::wstring device = devices_.Plug(L"--pid 0x110B --upgrade-ms 300");
    SetFirmwarePath(package_);
    EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
    ASSERT_TRUE(tool_->WaitUntilReady());
    CloseAndExpectExit();

    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    const HistoryRow& row = added[0];
    ListedDevice written;
    // The simulated device's own listing is the reference for the image hash below, not the image
    // file.
    ASSERT_TRUE(FindListedDevice(device, written));
    EXPECT_EQ(L"write", row.at(L"action"));
    EXPECT_EQ(package_, row.at(L"firmware file"));
    // The size is the package's byte count written as a decimal string.
    EXPECT_EQ(std::to_wstring(ReadFileBytes(package_).size()), row.at(L"firmware size"));
    EXPECT_EQ(Sha256Hex(ReadFileBytes(package_)), row.at(L"firmware SHA-256"));
    EXPECT_EQ(L"fw_V1.img", row.at(L"image"));
    EXPECT_EQ(std::to_wstring(images_[L"fw_V1.img"].size()), row.at(L"image size"));
    EXPECT_EQ(std::wstring(written.sha256.begin(), written.sha256.end()), row.at(L"image SHA-256"))
        << "the image that went into the device";
    EXPECT_EQ(L"0x110B", row.at(L"product id"));
    EXPECT_EQ(L"V1", row.at(L"hardware version"));
    EXPECT_EQ(device, row.at(L"device"));
    EXPECT_EQ(L"Write successful", row.at(L"result"));
    EXPECT_EQ(L"written", row.at(L"result code"));
    EXPECT_NE(std::wstring::npos, row.at(L"messages").find(L"Download firmware... | Download firmware ok"));
    EXPECT_FALSE(row.at(L"duration ms").empty());
    // The first '+' or '-' at or after index 19 must sit at index 19, so the offset follows
    // straight after the first 19 characters.
    EXPECT_EQ(19u, row.at(L"time").find_first_of(L"+-", 19)) << "local time with its offset: "
                                                              << std::string(row.at(L"time").begin(), row.at(L"time").end());
    EXPECT_FALSE(row.at(L"tool version").empty());
    // Every column is scanned, so the password may appear in none of them, not only in the
    // firmware file column.
    for (const auto& [column, value] : row)
        EXPECT_EQ(std::wstring::npos, value.find(kPackagePassword)) << "the password never goes into the record";
}

TEST_F(HistoryTest, TheRecordNamesTheDeviceThatWasWrittenNotEveryOneOfItsProduct) {
    const std::vector<std::wstring> plugged = {devices_.Plug(L"--pid 0x110B --upgrade-ms 200"),
                                               devices_.Plug(L"--pid 0x110B --upgrade-ms 200")};
    ASSERT_TRUE(Start());
    SetFirmwarePath(package_);
    EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
    CloseAndExpectExit();

    std::wstring written;
    for (const std::wstring& device : plugged) {
        ListedDevice listed;
        ASSERT_TRUE(FindListedDevice(device, listed));
        // If more than one device were flagged as written, the later one in plugged would be kept.
        if (listed.written) written = device;
    }
    ASSERT_FALSE(written.empty());
    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(written, added[0].at(L"device"));
}

struct OutcomeCase {
    const char* name;
    const wchar_t* deviceOptions;
    const wchar_t* result;
    const wchar_t* code;
    // The name gives the test its suffix and PrintTo's text; the other fields are what the box and
    // the record must show.
    const wchar_t* productId;  // as recorded
};

class HistoryOutcomeTest : public HistoryTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Failures and refusals are recorded like successes, and each record still carries the package's
// hash.
TEST_P(HistoryOutcomeTest, EachRunLeavesOneRecordOfHowItEnded) {
    const OutcomeCase& c = GetParam();
    ASSERT_TRUE(Start());
    ASSERT_FALSE(devices_.Plug(c.deviceOptions).empty());
    SetFirmwarePath(package_);
    EXPECT_EQ(c.result, StartWritingAndReadBox().text);
    CloseAndExpectExit();

    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(c.result, added[0].at(L"result"));
    EXPECT_EQ(c.code, added[0].at(L"result code"));
    EXPECT_EQ(c.productId, added[0].at(L"product id"));
    EXPECT_EQ(Sha256Hex(ReadFileBytes(package_)), added[0].at(L"firmware SHA-256"));
}

// gtest calls this to print the parameter in failure messages, so a failing case shows its name
// instead of raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

// The lambda turns each case's name into the test's suffix, so names must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryOutcomeTest,
    ::testing::Values(OutcomeCase{"WriteFailed", L"--pid 0x110B --fail-upgrade --upgrade-ms 200", L"Write failed",
                                  L"write-failed", L"0x110B"},
                      OutcomeCase{"NoImageForTheVersion", L"--pid 0x1234", L"No .img file for V0 was found in the extracted folder.",
                                  L"no-image-for-version", L"0x1234"},
                      OutcomeCase{"NoDeviceInAnUpgradableMode", L"--pid 0x110B --mode 3",
                                  L"Write failed\n\nThe transmitter was found, but not in a mode in which it can be "
                                  L"written. Nothing was written.\nReconnect the transmitter, then press Start Writing again.",
                                  L"write-no-upgradable-device", L"0x110B"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// The copy beside the tool is anyone's to edit: the record of truth, private to administrators in the
// workspace, gets every record first, the same one.
TEST_F(HistoryTest, TheWorkspacesRecordOfTruthHoldsWhatTheCopyBesideTheToolWasGiven) {
    ASSERT_TRUE(Start());
    ASSERT_FALSE(devices_.Plug(L"--pid 0x110B --upgrade-ms 200").empty());
    SetFirmwarePath(package_);
    EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
    ASSERT_TRUE(tool_->WaitUntilReady());
    CloseAndExpectExit();

    // Added(true) reads the workspace's file against its own snapshot, independent of the copy
    // beside the tool.
    const std::vector<HistoryRow> truth = Added(true);
    ASSERT_EQ(1u, truth.size());
    EXPECT_EQ(L"written", truth[0].at(L"result code"));
    // The maps must match column by column, the time included, so both files received one and the
    // same record.
    EXPECT_EQ(Added(), truth);
}

// A package that nests its folders deeper than any firmware package (7-Zip alone would take minutes on a
// deep tree) is refused from its listing with a box, the refusal is recorded, and the tool stays ready.
TEST_F(HistoryTest, APackageTooDeepIsRefusedWithABoxAndRecorded) {
    std::wstring deepPath;
    // kMaxPackageDepth folders plus the image file: with a limit of 3 the path is d\d\d\fw_V1.img,
    // and the expected box reports 4 levels against 3.
    for (uint64_t level = 0; level < kMaxPackageDepth; ++level) deepPath += L"d\\";
    TempDir content;
    ASSERT_TRUE(WriteTree(content.path(), {{deepPath + L"fw_V1.img", "one"}}));
    const std::wstring deep = folder_ / L"deep package.bin";
    // MakePackage returns 0 on success.
    ASSERT_EQ(0, MakePackage(content.path(), deep, kPackagePassword));
    ASSERT_TRUE(Start());
    ASSERT_FALSE(devices_.Plug(L"--pid 0x110B --upgrade-ms 200").empty());
    SetFirmwarePath(deep);

    // %I64u matches the 64-bit unsigned depth values passed below.
    const std::wstring text = Format(L"The firmware package has folders nested %I64u levels deep; the tool unpacks no "
                                     L"package deeper than %I64u levels. Nothing was written.\n"
                                     L"Use the firmware package as it came from the manufacturer.",
                                     kMaxPackageDepth + 1, kMaxPackageDepth);
    EXPECT_EQ(text, StartWritingAndReadBox().text);
    ASSERT_TRUE(tool_->WaitUntilReady());
    CloseAndExpectExit();

    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(L"package-too-deep", added[0].at(L"result code"));
}

TEST_F(HistoryTest, AVersionReadLeavesOneRecord) {
    const std::wstring device = devices_.Plug(L"--pid 0x110F --version V2.0.7");
    ASSERT_TRUE(Start());
    EXPECT_EQ(L"Version : V2.0.7", ClickAndReadBox(IDC_CONFIRM_VERSION).text);
    CloseAndExpectExit();

    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(L"version read", added[0].at(L"action"));
    EXPECT_EQ(L"Version : V2.0.7", added[0].at(L"result"));
    EXPECT_EQ(L"version", added[0].at(L"result code"));
    EXPECT_EQ(L"0x110F", added[0].at(L"product id"));
    EXPECT_EQ(L"V2", added[0].at(L"hardware version"));
    EXPECT_EQ(device, added[0].at(L"device"));
    // A version read has no package, so its firmware columns stay empty.
    EXPECT_TRUE(added[0].at(L"firmware file").empty());
}

// A spreadsheet program holds the history file: the record goes into a file beside it, the run's result
// stays as it was.
TEST_F(HistoryTest, ALockedHistoryLeavesTheRecordInAFileBesideIt) {
    // Writing the file onto itself leaves its content as it was, or creates it empty when it was
    // missing, so the OPEN_EXISTING below has a file to hold.
    ASSERT_TRUE(WriteFileBytes(HistoryPath(), ReadFileBytes(HistoryPath())));  // there, even when it was not
    // Side files left by earlier runs are noted, so only the one made by this run is counted.
    const std::vector<std::wstring> sideFilesBefore = HistorySideFiles();
    ASSERT_TRUE(Start());
    ASSERT_FALSE(devices_.Plug(L"--pid 0x110B --upgrade-ms 200").empty());
    SetFirmwarePath(package_);
    {
        // Share mode 0 holds the file exclusively, so the tool can open it neither for reading nor
        // for writing while the run ends.
        const UniqueFile held(::CreateFileW(HistoryPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
        ASSERT_TRUE(tool_->WaitUntilReady());
    }
    CloseAndExpectExit();

    // The held file gained nothing: the record went only to the side file.
    EXPECT_TRUE(Added().empty());
    std::vector<std::wstring> sideFiles = HistorySideFiles();
    for (const std::wstring& old : sideFilesBefore) sideFiles.erase(std::remove(sideFiles.begin(), sideFiles.end(), old), sideFiles.end());
    ASSERT_EQ(1u, sideFiles.size());
    // The new side file is deleted at the end of the test, so later tests do not find it among
    // their side files.
    const ScopeExit remove([&] { ::DeleteFileW(sideFiles[0].c_str()); });
    const std::vector<HistoryRow> side = ReadHistory(sideFiles[0]);
    ASSERT_EQ(1u, side.size());
    EXPECT_EQ(L"written", side[0].at(L"result code"));
}

// A history of an earlier tool's columns is kept whole under a name of its own, and a new history.csv
// starts under its name: no file ever holds lines of two shapes.
TEST_F(HistoryTest, AHistoryOfOtherColumnsIsKeptAsItWasAndANewOneStarts) {
    // A history of three columns, with the mark and CRLF line ends, holding one record.
    const std::string earlier = "\xEF\xBB\xBFtime,tool version,action\r\n2026-01-02T03:04:05+00:00,1.8.0.0,write\r\n";
    ASSERT_TRUE(WriteFileBytes(HistoryPath(), earlier));
    const std::vector<std::wstring> sideFilesBefore = HistorySideFiles();
    ASSERT_TRUE(Start());
    ASSERT_FALSE(devices_.Plug(L"--pid 0x110B --upgrade-ms 200").empty());
    SetFirmwarePath(package_);
    EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
    ASSERT_TRUE(tool_->WaitUntilReady());
    // The message lines are read while the window is still open.
    const std::vector<std::wstring> lines = MessageLines();
    CloseAndExpectExit();

    std::vector<std::wstring> sideFiles = HistorySideFiles();
    for (const std::wstring& old : sideFilesBefore) sideFiles.erase(std::remove(sideFiles.begin(), sideFiles.end(), old), sideFiles.end());
    ASSERT_EQ(1u, sideFiles.size());
    const ScopeExit remove([&] { ::DeleteFileW(sideFiles[0].c_str()); });
    // The earlier file is renamed under history-until-, which HistorySideFiles finds by its
    // history- prefix.
    EXPECT_NE(std::wstring::npos, sideFiles[0].find(L"\\history-until-"));
    // The kept file must match byte for byte, so it was moved as it stood, not rewritten.
    EXPECT_EQ(earlier, ReadFileBytes(sideFiles[0]));
    const std::vector<HistoryRow> now = ReadHistory(HistoryPath());
    // The new history.csv holds only this run's record, under the tool's own header.
    ASSERT_EQ(1u, now.size());
    EXPECT_EQ(L"written", now[0].at(L"result code"));
    // The message list must name the full path of the kept file.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
        return line.find(L"the earlier history is kept as " + sideFiles[0]) != std::wstring::npos;
    }));
}

// Log beside the tool replaced by a link to another folder: the tool writes nothing through it, neither
// the history nor the library's log. Both go to the workspace's own Log folder, and the message list
// names it.
TEST_F(HistoryTest, ALogFolderThatIsALinkGetsNothingAndTheRecordGoesToTheWorkspace) {
    const SavedWorkspace saved;
    // The test goes no further unless the SavedWorkspace reports it moved, and saved.base() then
    // gives the workspace whose Log folder must receive the logs.
    ASSERT_TRUE(saved.moved());
    ForgetWorkspaceBaseFolder();
    const std::wstring logFolder = BinFolder() + L"Log";
    const std::wstring aside = logFolder + L".saved-" + NewNameDigits();
    // The existing Log folder is moved aside so a link can take its name; movedAside records
    // whether there is anything to move back.
    const bool movedAside = ::MoveFileW(logFolder.c_str(), aside.c_str()) != FALSE;
    // Declared before the inner block, this runs after the link is destroyed, so the Log name is
    // free again when the folder moves back.
    const ScopeExit putBack([&] {
        if (movedAside) ::MoveFileW(aside.c_str(), logFolder.c_str());
    });
    TempDir target;
    {
        // Log beside the tool becomes a link to an empty temporary folder, so anything written
        // through it would show up there.
        const UnixFolderLink link(logFolder, target.path());
        ASSERT_TRUE(link.made());
        ASSERT_TRUE(Start());
        const std::wstring workspaceLog = saved.base() + L"Log\\";
        const std::vector<std::wstring> lines = MessageLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
            // The line must start with "The log folder ", call it a link, and name the workspace's
            // Log folder as the new target.
            return line.find(L"The log folder ") == 0 && line.find(L"is a link, no folder") != std::wstring::npos &&
                   line.find(L"go to " + workspaceLog + L" instead.") != std::wstring::npos;
        })) << "the message list says where the logs go";

        ASSERT_FALSE(devices_.Plug(L"--pid 0x110B --upgrade-ms 200").empty());
        SetFirmwarePath(package_);
        EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
        ASSERT_TRUE(tool_->WaitUntilReady());
        const std::wstring wentTo = L"The write history was written to " + workspaceLog + L"history.csv.";
        // The message may appear after the box, so the test polls for up to 10 seconds.
        EXPECT_TRUE(WaitFor([&] {
            const std::vector<std::wstring> now = MessageLines();
            return std::find(now.begin(), now.end(), wentTo) != now.end();
        }, 10000)) << "the message list names where the record went";
        CloseAndExpectExit();

        // The link's target stays empty, so neither the history nor any log was written through
        // the link.
        EXPECT_TRUE(ListEntries(target.path()).empty()) << "nothing written through the link";
        const std::vector<HistoryRow> rows = ReadHistory(workspaceLog + L"history.csv");
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(L"written", rows[0].at(L"result code"));
        bool libraryLog = false;
        // Any entry whose name starts with RKUpgrade_ counts as the library's log.
        for (const std::wstring& name : ListEntries(workspaceLog)) libraryLog |= name.compare(0, 10, L"RKUpgrade_") == 0;
        EXPECT_TRUE(libraryLog) << "the library logs into the workspace's folder";
    }
}

}  // namespace
}  // namespace vandrel::test
