// The main dialog run in this process, for what cannot be reached from outside: a worker thread that
// cannot be started, and a run's end whose post the system refuses. The run itself is tested without a
// window (write_start_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <thread>

#include "app/vandrel_dlg.h"
#include "common/background_work.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "tests/package/package_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_transmitter_client.h"
#include "tests/support/driving.h"
#include "tests/support/tool_folders.h"
#include "tests/workspace/workspace_test_support.h"
#include "workspace/secure_workspace.h"
#include "resources/resource.h"

namespace vandrel {
namespace {

using namespace vandrel::test;

bool FailToStart(AFX_THREADPROC, LPVOID) { return false; }

std::vector<std::wstring> ImagesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    UniqueFind find(::FindFirstFileW((folder + L"fw_*.img").c_str(), &entry));
    if (!find) return names;
    do names.push_back(entry.cFileName);
    while (::FindNextFileW(find.get(), &entry));
    return names;
}

// Every image in the folders of the workspace base: the run's folder and its decoys.
std::vector<std::wstring> ImagesInRunFolders() {
    std::vector<std::wstring> names;
    const std::wstring base = WorkspaceBase();
    for (const std::wstring& folder : ListEntries(base))
        for (const std::wstring& image : ImagesIn(base + folder + L"\\")) names.push_back(image);
    return names;
}

// Every wait is bounded, and a failed step's waits add up to less than the tests' CTest time-out of 120 s:
// the dialog's start, one step of the user's (a box, the held worker's start) and each stage of the end.
constexpr DWORD kStartMs = 20000;
constexpr DWORD kStepMs = 30000;
constexpr DWORD kEndMs = 20000;

// The main dialog of this process once it can be used, or null.
HWND WaitForOwnDialog() {
    const std::unique_ptr<ToolDriver> self = ToolDriver::Attach(::GetCurrentProcessId(), kStartMs);
    return self ? self->WaitUntilReady(kStartMs) : nullptr;
}

// Ends this process's dialog, run modally by dialogThread, whatever the user's steps left behind: boxes
// are answered and Escape is pressed once the dialog is idle. A dialog still there after that (a run
// that never ends, a dialog that never became ready) is ended with WM_QUIT, which ends every modal loop
// of its thread; one that outlives even that ends the test program, which would otherwise wait for
// CTest's time-out.
void EndOwnDialog(DWORD dialogThread) {
    const DWORD self = ::GetCurrentProcessId();
    const auto gone = [&] { return FindMainDialog(self) == nullptr; };
    const bool ended = WaitFor([&] {
        const HWND window = FindMainDialog(self);
        if (!window) return true;
        MessageBoxInfo box;
        if (WaitForMessageBox(self, &box, 0, window)) DismissMessageBox(box.window);
        if (IsReady(window)) SendCommand(window, IDCANCEL);  // the Escape key
        return WaitFor(gone, 500);
    }, kEndMs);
    if (ended) return;
    ADD_FAILURE() << "the dialog did not end after the test's steps: ended with WM_QUIT";
    if (WaitFor([&] { return ::PostThreadMessageW(dialogThread, WM_QUIT, 0, 0) && WaitFor(gone, 1000); }, kEndMs))
        return;
    std::fprintf(stderr, "the dialog does not end: the test program ends here\n");
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 1);
}

// Runs the dialog modally on this thread while user(window) drives it from another, as a user would
// (window: the dialog once it can be used, or null), and ends it whatever becomes of those steps.
// Returns what DoModal returned.
INT_PTR RunDialog(CVandrelDlg& dialog, const std::function<void(HWND window)>& user) {
    const DWORD dialogThread = ::GetCurrentThreadId();
    std::thread driver([&] {
        if (const HWND window = WaitForOwnDialog()) user(window);
        EndOwnDialog(dialogThread);
    });
    const INT_PTR result = dialog.DoModal();
    driver.join();
    // A modal loop ended by WM_QUIT posts it again: it must not end the next dialog of this thread.
    MSG quit;
    while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return result;
}

class PluggedVersionOne : public ::testing::Test {
protected:
    void SetUp() override {
        UnplugAllVirtualDevices();
        ASSERT_TRUE(service_.Install());
        device_ = devices_.Plug(L"--pid 0x110B --upgrade-ms 200");
        ASSERT_FALSE(device_.empty());
    }
    RockusbServiceGuard service_;
    PluggedDevices devices_;
    std::wstring device_;
};

TEST_F(PluggedVersionOne, AWorkerThatCannotStartLeavesTheDialogIdleAndTellsTheUser) {
    TempDir folder;
    const std::wstring image = folder / L"fw.img";
    ASSERT_TRUE(WriteFileBytes(image, std::string(70000, 'i')));

    CVandrelDlg dialog;
    dialog.SetThreadStarter(FailToStart);
    MessageBoxInfo box;
    bool selectEnabled = false;
    std::vector<std::wstring> imagesLeft{L"not looked at"};
    EXPECT_EQ(IDCANCEL, RunDialog(dialog, [&](HWND window) {
        ::SendMessageW(::GetDlgItem(window, IDC_FIRMWARE_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image.c_str()));
        if (Click(window, IDC_START_WRITING) && WaitForMessageBox(::GetCurrentProcessId(), &box, kStepMs, window)) {
            selectEnabled = IsEnabled(::GetDlgItem(window, IDC_SELECT));
            imagesLeft = ImagesInRunFolders();
            DismissMessageBox(box.window);
        }
    }));

    EXPECT_EQ(L"Error", box.caption);
    EXPECT_EQ(L"The write could not be started.", box.text);
    EXPECT_TRUE(selectEnabled) << "back to idle: the run controls are enabled";
    EXPECT_EQ(3u, imagesLeft.size()) << "the three decoys alone: the secure copy is deleted with its folder";
    EXPECT_TRUE(FileExists(image)) << "the user's own image stays";
}

// Runs the dialog, writes path once as a user would, and returns the box that ended the click (empty
// caption when none came); the dialog ends afterwards.
MessageBoxInfo WriteOnce(CVandrelDlg& dialog, const std::wstring& path, bool* idleAfterwards = nullptr) {
    MessageBoxInfo box;
    RunDialog(dialog, [&](HWND window) {
        ::SendMessageW(::GetDlgItem(window, IDC_FIRMWARE_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        if (Click(window, IDC_START_WRITING) && WaitForMessageBox(::GetCurrentProcessId(), &box, kStepMs, window)) {
            if (idleAfterwards) *idleAfterwards = IsEnabled(::GetDlgItem(window, IDC_SELECT));
            DismissMessageBox(box.window);
        }
    });
    return box;
}

BOOL WINAPI RefusePost(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A full message queue refuses the worker's post of the run's end: the dialog must still return to idle
// and tell the result, or it would stay busy for ever and block every logoff.
TEST_F(PluggedVersionOne, TheEndOfARunReachesTheDialogWhenItsPostIsRefused) {
    TempDir folder;
    const std::wstring image = folder / L"fw_V1.img";
    ASSERT_TRUE(WriteFileBytes(image, std::string(70000, '1')));
    CVandrelDlg dialog;
    dialog.SetRunEndPoster(&RefusePost);
    bool idle = false;
    EXPECT_EQ(L"Write successful", WriteOnce(dialog, image, &idle).text);
    EXPECT_TRUE(idle);
    ListedDevice listed;
    ASSERT_TRUE(FindListedDevice(device_, listed));
    EXPECT_TRUE(listed.written);
}

}  // namespace
}  // namespace vandrel
