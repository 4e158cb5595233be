// The main dialog run in this process, for what cannot be reached from outside: a worker thread that
// cannot be started, and devices that change between the preparation and the worker's start.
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

// A worker start held back until the test lets it go.
struct HeldWorker {
    AFX_THREADPROC proc = nullptr;
    LPVOID param = nullptr;
    UniqueHandle requested{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
HeldWorker* held = nullptr;

bool HoldWorkerStart(AFX_THREADPROC proc, LPVOID param) {
    held->proc = proc;
    held->param = param;
    ::SetEvent(held->requested.get());
    return true;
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
            imagesLeft = ImagesIn(GetRunFolder(false));
            DismissMessageBox(box.window);
        }
    }));

    EXPECT_EQ(L"Error", box.caption);
    EXPECT_EQ(L"The write could not be started.", box.text);
    EXPECT_TRUE(selectEnabled) << "back to idle: the run controls are enabled";
    EXPECT_TRUE(imagesLeft.empty()) << "the secure copy is deleted";
    EXPECT_TRUE(FileExists(image)) << "the user's own image stays";
}

TEST(WriteStart, AWorkerThatFindsOnlyADeviceOfAnotherProductWritesNothing) {
    TempDir content, folder;
    ASSERT_TRUE(WriteTree(content.path(), {{L"fw_V1.img", std::string(70000, '1')}, {L"fw_V2.img", std::string(70000, '2')}}));
    const std::wstring package = folder / L"firmware.bin";
    ASSERT_EQ(0, MakePackage(content.path(), package, kPackagePassword));
    UnplugAllVirtualDevices();
    RockusbServiceGuard service;
    ASSERT_TRUE(service.Install());
    PluggedDevices devices;
    const std::wstring versionOne = devices.Plug(L"--pid 0x110B --upgrade-ms 200");
    ASSERT_FALSE(versionOne.empty());

    HeldWorker worker;
    held = &worker;
    const ScopeExit forget([] { held = nullptr; });
    CVandrelDlg dialog;
    dialog.SetThreadStarter(HoldWorkerStart);
    MessageBoxInfo box;
    std::vector<std::wstring> lines;
    std::wstring versionTwo;
    RunDialog(dialog, [&](HWND window) {
        ::SendMessageW(::GetDlgItem(window, IDC_FIRMWARE_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(package.c_str()));
        if (!Click(window, IDC_START_WRITING)) return;
        // The image for version 1 is prepared; before the worker scans, that device gives way to another.
        // A box before the worker's start is the refusal of the run: the test reports it.
        bool refused = false;
        const bool started = WaitFor([&] {
            if (::WaitForSingleObject(worker.requested.get(), 0) == WAIT_OBJECT_0) return true;
            return refused = WaitForMessageBox(::GetCurrentProcessId(), &box, 0, window);
        }, kStepMs);
        if (!started || refused) return;
        devices.Unplug(versionOne);
        versionTwo = devices.Plug(L"--pid 0x110F --upgrade-ms 200");
        AfxBeginThread(worker.proc, worker.param, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
        if (WaitForMessageBox(::GetCurrentProcessId(), &box, kStepMs, window)) {
            lines = ListBoxLines(::GetDlgItem(window, IDC_MESSAGE_LIST));
            DismissMessageBox(box.window);
        }
    });

    EXPECT_EQ(L"Write failed", box.text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"No found device with product id 0x110B to upgrade: the image is for V1, nothing was written.",
              lines.back());
    ListedDevice listed;
    ASSERT_TRUE(FindListedDevice(versionTwo, listed));
    EXPECT_FALSE(listed.written) << "the version 2 device must not get the version 1 image";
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

// The picked image is emptied after it was found non-empty, just before its copy (the name of the secure
// copy is the first thing the dialog's thread makes after the check): the copy of 0 bytes is refused,
// never written.
std::wstring g_emptiedImage;
DWORD g_dialogThread = 0;
int g_namesMade = 0;
bool g_emptied = false;
std::wstring EmptyTheImageBeforeItsCopy() {
    // On the dialog's thread, one name for the run folder, then the secure copy's (the decoys' names are
    // made on a thread of their own).
    if (::GetCurrentThreadId() == g_dialogThread && ++g_namesMade == 2) g_emptied = WriteFileBytes(g_emptiedImage, "");
    return NewNameDigits();
}

TEST_F(PluggedVersionOne, APickedImageCannotBeChangedBetweenItsCheckAndItsCopy) {
    TempDir folder;
    g_emptiedImage = folder / L"fw_V1.img";
    g_dialogThread = ::GetCurrentThreadId();
    g_namesMade = 0;
    const std::string image(70000, '1');
    ASSERT_TRUE(WriteFileBytes(g_emptiedImage, image));
    const NameDigitsOverride names(&EmptyTheImageBeforeItsCopy);
    CVandrelDlg dialog;
    const MessageBoxInfo box = WriteOnce(dialog, g_emptiedImage);
    EXPECT_EQ(2, g_namesMade) << "the run made its names as this test expects";
    EXPECT_FALSE(g_emptied) << "the picked image is held from its check to the end of its copy";
    EXPECT_EQ(L"Write successful", box.text);
    ListedDevice listed;
    ASSERT_TRUE(FindListedDevice(device_, listed));
    EXPECT_TRUE(listed.written);
    EXPECT_EQ(image, ReadFileBytes(VirtualFlashPath(device_)));
}


// The stalling file system mounted around these tests (tests/app/stalling_files.sh), as Wine names it:
// files put into source\ are served in mount\, whose reads wait until the file release exists. Empty,
// with why, when it is not mounted here.
struct StallingFiles {
    std::wstring source, mount, release;
};
StallingFiles FindStallingFiles(std::string& why) {
    wchar_t unixPath[1024] = {};
    if (!::GetEnvironmentVariableW(L"VANDREL_STALLING_FILES", unixPath, 1024)) {
        why = "VANDREL_STALLING_FILES is not set";
        return {};
    }
    std::wstring folder = std::wstring(L"Z:") + unixPath;
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (!FileExists(folder + L"\\mounted")) {
        why = "the stalling file system is not mounted: " + ReadFileBytes(folder + L"\\log");
        return {};
    }
    return {folder + L"\\source\\", folder + L"\\mount\\", folder + L"\\release"};
}

// A picked image or a package on a share or a disk that stops answering: the window keeps answering, and
// once nothing has been read for the stall limit the run ends, saying so; nothing is written. One dialog
// per test program, as the tool has one per process.
class StallingFileTest : public PluggedVersionOne {
protected:
    void WriteFromAStalledFile(const wchar_t* name) {
        std::string why;
        const StallingFiles stalling = FindStallingFiles(why);
        if (stalling.mount.empty()) GTEST_SKIP() << why;
        const DWORD previousLimit = SetStallLimitMs(2000);
        const ScopeExit restore([&] { SetStallLimitMs(previousLimit); });
        ::DeleteFileW(stalling.release.c_str());
        TempDir content;
        ASSERT_TRUE(WriteFileBytes(content / L"fw_V1.img", std::string(70000, '1')));
        ASSERT_TRUE(WriteFileBytes(stalling.source + L"fw_V1.img", std::string(70000, '1')));
        ASSERT_EQ(0, MakePackage(content.path(), stalling.source + L"firmware.bin", kPackagePassword));

        const std::wstring path = stalling.mount + name;
        CVandrelDlg dialog;
        MessageBoxInfo box;
        bool answered = false, idle = false;
        RunDialog(dialog, [&](HWND window) {
            ::SendMessageW(::GetDlgItem(window, IDC_FIRMWARE_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
            if (!Click(window, IDC_START_WRITING)) return;
            // Inside the stall: the dialog's thread must not be the one waiting for the file.
            ::Sleep(1000);
            wchar_t title[256] = {};
            DWORD_PTR copied = 0;
            answered = ::SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(title),
                                             SMTO_ABORTIFHUNG, 1000, &copied) != 0;
            if (WaitForMessageBox(::GetCurrentProcessId(), &box, kStepMs, window)) {
                idle = IsEnabled(::GetDlgItem(window, IDC_SELECT));
                DismissMessageBox(box.window);
            }
        });
        // What was left waiting on the file ends now.
        WriteFileBytes(stalling.release, "");
        EXPECT_TRUE(answered) << "the window answered while the file stalled";
        EXPECT_EQ(0u, box.text.find(L"The firmware file " + path + L" stopped answering")) << ::testing::PrintToString(box.text);
        EXPECT_TRUE(idle) << "back to idle";
        ListedDevice listed;
        ASSERT_TRUE(FindListedDevice(device_, listed));
        EXPECT_FALSE(listed.written);
    }
};

TEST_F(StallingFileTest, APickedImageThatStopsAnsweringEndsTheRunWhileTheWindowAnswers) {
    WriteFromAStalledFile(L"fw_V1.img");
}

TEST_F(StallingFileTest, APackageThatStopsAnsweringEndsTheRunWhileTheWindowAnswers) {
    WriteFromAStalledFile(L"firmware.bin");
}

}  // namespace
}  // namespace vandrel
