// The end of a run through the real window: its history record is written before its box appears, and
// the window behind the box is already idle, whatever the run's outcome; a tool killed while the box is
// up leaves the record, and one killed mid-write a transmitter that the next start does not take for
// sound; a refusal of a large file never waits for its contents.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/history_reader.h"
#include "tests/e2e/write_run_fixture.h"
#include "tests/support/sha256_hex.h"

namespace vandrel::test {
namespace {

class RunEndTest : public WriteRunTest {
protected:
    void SetUp() override {
        WriteRunTest::SetUp();
        before_ = ReadHistory(HistoryPath()).size();
    }
    // The records added since the test began.
    std::vector<HistoryRow> Added() const {
        std::vector<HistoryRow> rows = ReadHistory(HistoryPath());
        rows.erase(rows.begin(), rows.begin() + std::min(rows.size(), before_));
        return rows;
    }
    // Clicks control id and returns the box that ends the click, left open.
    MessageBoxInfo ClickAndCatchBox(int id, DWORD timeoutMs = 60000) {
        EXPECT_TRUE(tool_->ClickWhenReady(id)) << "control " << id << " cannot be clicked";
        MessageBoxInfo box;
        EXPECT_TRUE(tool_->NextBox(&box, timeoutMs, false));
        return box;
    }
    size_t before_ = 0;
};

struct EndCase {
    const char* name;
    const wchar_t* deviceOptions;
    int button;
    const wchar_t* box;
    const wchar_t* code;
};

class EveryEndTest : public RunEndTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EveryEndTest, WhenTheBoxAppearsTheRecordIsWrittenAndTheWindowIsIdle) {
    const EndCase& c = GetParam();
    ASSERT_FALSE(devices_.Plug(c.deviceOptions).empty());
    ASSERT_TRUE(Start());
    SetFirmwarePath(package_);
    const MessageBoxInfo box = ClickAndCatchBox(c.button);
    // Read while the box is up: nothing is left to do behind it.
    const bool selectEnabled = ::IsWindowEnabled(Control(IDC_SELECT)) != FALSE;
    const bool pathEnabled = ::IsWindowEnabled(Control(IDC_FIRMWARE_PATH)) != FALSE;
    const std::vector<HistoryRow> added = Added();
    if (box.window) DismissMessageBox(box.window);

    EXPECT_EQ(c.box, box.text);
    EXPECT_TRUE(selectEnabled) << "the window is still busy behind the box";
    EXPECT_TRUE(pathEnabled);
    ASSERT_EQ(1u, added.size()) << "the record comes before the box";
    EXPECT_EQ(c.code, added[0].at(L"result code"));
    EXPECT_NE(nullptr, tool_->WaitUntilReady(1000));
    CloseAndExpectExit();
}

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, EveryEndTest,
    ::testing::Values(
        EndCase{"Written", L"--pid 0x110B --upgrade-ms 200", IDC_START_WRITING, L"Write successful", L"written"},
        EndCase{"Refused", L"--pid 0x1234", IDC_START_WRITING, L"No .img file for V0 was found in the extracted folder.",
                L"no-image-for-version"},
        EndCase{"WriteFailed", L"--pid 0x110B --fail-upgrade --upgrade-ms 200", IDC_START_WRITING, L"Write failed",
                L"write-failed"},
        EndCase{"VersionRead", L"--pid 0x110B --version V3.1", IDC_CONFIRM_VERSION, L"Version : V3.1", L"version"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(RunEndTest, AToolKilledWhileTheSuccessBoxIsUpHasRecordedTheWrite) {
    const std::wstring device = devices_.Plug(L"--pid 0x110B --upgrade-ms 200");
    ASSERT_TRUE(Start());
    SetFirmwarePath(package_);
    const MessageBoxInfo box = ClickAndCatchBox(IDC_START_WRITING);
    ASSERT_EQ(L"Write successful", box.text);
    tool_->Kill();  // as the task manager, a crash or a power cut would end it

    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(L"written", added[0].at(L"result code"));
    EXPECT_EQ(device, added[0].at(L"device"));
    EXPECT_EQ(Sha256Hex(ReadFileBytes(package_)), added[0].at(L"firmware SHA-256"));
}

TEST_F(RunEndTest, ADeviceLeftHalfWrittenByAKilledToolIsFlaggedByTheVersionReadAndMadeWholeByTheNextWrite) {
    const std::wstring device = devices_.Plug(L"--pid 0x110B --upgrade-ms 3000");
    ASSERT_TRUE(Start());
    SetFirmwarePath(package_);
    ASSERT_TRUE(tool_->ClickWhenReady(IDC_START_WRITING));
    ListedDevice listed;
    ASSERT_TRUE(WaitFor([&] { return FindListedDevice(device, listed) && listed.interrupted; }, 30000))
        << "the write never began";
    tool_->Kill();
    EXPECT_TRUE(Added().empty()) << "a run that never ended has no record";

    ASSERT_TRUE(Start());
    EXPECT_EQ(L"Not supported", ClickAndReadBox(IDC_CONFIRM_VERSION).text) << "the half-written device reads as sound";
    SetFirmwarePath(package_);
    EXPECT_EQ(L"Write successful", StartWritingAndReadBox().text);
    ASSERT_TRUE(FindListedDevice(device, listed));
    EXPECT_FALSE(listed.interrupted);
    EXPECT_EQ(Sha256Hex(images_.at(L"fw_V1.img")), std::wstring(listed.sha256.begin(), listed.sha256.end()));
    CloseAndExpectExit();
}

TEST_F(RunEndTest, ALargeFileOfAnUnsupportedTypeIsRefusedWithoutBeingRead) {
    // 2 GiB that nobody wrote: reading them all for the record would keep the tool busy for seconds.
    const std::wstring large = folder_ / L"disk image.iso";
    {
        UniqueFile file(::CreateFileW(large.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER size{};
        size.QuadPart = 2LL << 30;
        ASSERT_TRUE(::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get()));
    }
    ASSERT_FALSE(devices_.Plug(L"--pid 0x110B").empty());
    ASSERT_TRUE(Start());
    SetFirmwarePath(large);
    const MessageBoxInfo box = ClickAndCatchBox(IDC_START_WRITING, 15000);
    const bool selectEnabled = ::IsWindowEnabled(Control(IDC_SELECT)) != FALSE;
    if (box.window) DismissMessageBox(box.window);

    EXPECT_EQ(L"Unsupported firmware format.", box.text);
    EXPECT_TRUE(selectEnabled);
    EXPECT_NE(nullptr, tool_->WaitUntilReady(1000)) << "idle within a second of the box";
    const std::vector<HistoryRow> added = Added();
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(L"unsupported-format", added[0].at(L"result code"));
    EXPECT_TRUE(added[0].at(L"firmware SHA-256").empty());
    CloseAndExpectExit();
}

}  // namespace
}  // namespace vandrel::test
