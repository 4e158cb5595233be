// The main dialog of the real tool, driven from outside: its controls, keys, the ways it ends and its
// progress display.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "app/messages.h"
#include "common/text.h"
#include "tests/e2e/tool_fixture.h"
#include "version.h"  // the version the build gives the tool
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_transmitter_client.h"
#include "resources/resource.h"

namespace vandrel::test {
namespace {

using DialogTest = ToolTest;

// The title joins the fixed caption with the version string the build provides. Each control is
// then checked for its caption and whether it is shown, so hidden controls must still exist.
TEST_F(DialogTest, ShowsTheEnglishCaptionsWithTheVersionInTheTitle) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(std::wstring(L"Quorra2 Transmitter Update Tool v") + VANDREL_VERSION_WIDE, WindowText(dialog_));
    struct Expected { int id; const wchar_t* caption; bool shown; };
    const Expected controls[] = {
        {IDC_FIRMWARE_LABEL, L"Firmware:", true}, {IDC_FIRMWARE_PATH, L"", true}, {IDC_SELECT, L"Select", true},
        {IDC_LOADER_PATH, L"", false}, {IDC_LOADER_LABEL, L"Loader:", false}, {IDC_OPEN, L"Open", false},
        {IDC_START_WRITING, L"Start Writing", true}, {IDC_WRITE_MAC, L"WriteMac", false}, {IDC_FW_VERSION_CHECK, L"FW Version Check", false},
        {IDC_MESSAGE_LIST, L"", false}, {IDC_WRITING_LABEL, L"Writing ...", false},
        {IDC_CONFIRM_VERSION, L"Confirming FW version", true},
    };
    // ASSERT stops at a missing control before its text is read.
    for (const Expected& c : controls) {
        HWND control = Control(c.id);
        ASSERT_NE(nullptr, control) << c.id;
        EXPECT_EQ(c.caption, WindowText(control)) << c.id;
        EXPECT_EQ(c.shown, IsShown(control)) << c.id;
    }
    // The hints follow the device status, which the driver tests cover.
    EXPECT_EQ(L" Please connect the transmitter.", WindowText(Control(IDC_CONNECT_HINT)));
    EXPECT_EQ(L"Please install USB drivers", WindowText(Control(IDC_DRIVER_HINT)));
    HWND bar = Control(IDC_PROGRESS);
    // The bar must exist at start even though it stays hidden until progress begins.
    ASSERT_NE(nullptr, bar) << "the progress bar is made at initialisation";
    EXPECT_FALSE(IsShown(bar));
}

// For example, a list whose bottom edge is at y=300 gives a bar from y=308 to y=328, sharing the
// list's left and right edges.
TEST_F(DialogTest, ProgressBarLiesEightPixelsBelowTheMessageListAndAsWide) {
    ASSERT_TRUE(Start());
    RECT list{}, bar{};
    ::GetWindowRect(Control(IDC_MESSAGE_LIST), &list);
    ::GetWindowRect(Control(IDC_PROGRESS), &bar);
    EXPECT_EQ(list.left, bar.left);
    EXPECT_EQ(list.right, bar.right);
    EXPECT_EQ(list.bottom + 8, bar.top);
    EXPECT_EQ(20, bar.bottom - bar.top);
}

TEST_F(DialogTest, TitleIsTheBareCaptionWithoutVersionInformation) {
    // A build variant without version information must show the caption alone, with no trailing "
    // v".
    ASSERT_TRUE(Start(BinFolder() + L"variants\\without_version\\Vandrel.exe"));
    EXPECT_EQ(L"Quorra2 Transmitter Update Tool", WindowText(dialog_));
}

TEST_F(DialogTest, EnterDoesNothing) {
    ASSERT_TRUE(Start());
    DWORD_PTR ignored = 0;
    // Sends the command that Enter would produce. The timeout with SMTO_ABORTIFHUNG turns a hung
    // dialog into a failed assertion instead of a blocked test.
    ASSERT_TRUE(::SendMessageTimeoutW(dialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, SMTO_ABORTIFHUNG, 5000,
                                      &ignored));
    EXPECT_TRUE(::IsWindow(dialog_));
    EXPECT_TRUE(tool_->running());
}

// The upgrade library's log of today, beside the tool (the stand-in logs every call).
std::string LibraryLog() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // The file name comes from the local date in the form RKUpgrade_YYYYMMDD.log, in the Log
    // folder beside the tool.
    return ReadFileBytes(BinFolder() + Format(L"Log\\RKUpgrade_%04u%02u%02u.log", now.wYear, now.wMonth, now.wDay));
}

// Escape and the close request end the tool the same way: driver removed, library uninitialised before
// it goes, library copy removed.
class EndingTest : public ToolTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(EndingTest, RemovesTheDriverUninitialisesTheLibraryAndRemovesItsCopy) {
    RockusbServiceGuard service;
    const auto before = PrivateLibraryFolders();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RockusbServiceExists());
    // Only log text written after this size is examined, so calls from start-up are ignored.
    const size_t logBefore = LibraryLog().size();

    if (GetParam() == WM_CLOSE)
        ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
    else
        tool_->SendCommand(IDCANCEL);  // the Escape key
    DWORD exitCode = 99;
    ASSERT_TRUE(tool_->WaitForExit(20000, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_FALSE(RockusbServiceExists()) << "the driver is taken out when the tool ends";
    EXPECT_EQ(before, PrivateLibraryFolders()) << "the library copy and its folder are removed at exit";
    const std::string calls = LibraryLog().substr(logBefore);
    // The last uninitialisation is taken. Searching from one character past it skips that call's
    // own "RK_", so any later library call is caught.
    const size_t uninitialised = calls.rfind("RK_Uninitialize() -> 1");
    ASSERT_NE(std::string::npos, uninitialised) << calls;
    EXPECT_EQ(std::string::npos, calls.find("RK_", uninitialised + 1)) << "no call after the uninitialisation";
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, ::testing::Values(WM_CLOSE, WM_COMMAND),
                         [](const ::testing::TestParamInfo<UINT>& info) {
                             // Gives readable test names: WM_CLOSE runs as CloseRequest and the
                             // WM_COMMAND value as Escape.
                             return info.param == WM_CLOSE ? std::string("CloseRequest") : std::string("Escape");
                         });

TEST_F(DialogTest, ProgressDisplayRunsBetweenStartAndStopMessages) {
    ASSERT_TRUE(Start());
    HWND bar = Control(IDC_PROGRESS), label = Control(IDC_WRITING_LABEL);
    // If the query fails or times out, pos stays 0, which keeps WaitFor polling rather than
    // passing.
    auto position = [&] {
        DWORD_PTR pos = 0;
        ::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos);
        return static_cast<int>(pos);
    };
    // Starting at 1 means the later check for 0 proves the start handler actually answered.
    DWORD_PTR result = 1;
    // A stop without a start changes nothing.
    ::SendMessageTimeoutW(dialog_, kMsgStopProgress, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    EXPECT_FALSE(IsShown(bar));

    ::SendMessageTimeoutW(dialog_, kMsgStartProgress, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    EXPECT_EQ(0u, result);
    EXPECT_TRUE(IsShown(bar));
    EXPECT_TRUE(IsShown(label));
    ASSERT_TRUE(WaitFor([&] { return position() >= 5; })) << "the bar follows the time";

    // A second start does not restart the thirty seconds.
    const int before = position();
    ::SendMessageTimeoutW(dialog_, kMsgStartProgress, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    // If the start were restarted, the position would fall back below the earlier reading.
    EXPECT_GE(position(), before);

    ::SendMessageTimeoutW(dialog_, kMsgStopProgress, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    EXPECT_FALSE(IsShown(bar));
    EXPECT_FALSE(IsShown(label));
    const int stopped = position();
    ::Sleep(300);
    // A position that still moves 300 ms after the stop means the timer outlived the display.
    EXPECT_EQ(stopped, position()) << "the timer stops with the display";
}

}  // namespace
}  // namespace vandrel::test
