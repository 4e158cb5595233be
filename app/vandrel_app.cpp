#include "app/vandrel_app.h"

#include "app/vandrel_dlg.h"
#include "app/window_title.h"
#include "common/dispatching_wait.h"
#include "common/module_path.h"
#include "common/named_objects.h"
#include "common/system_library.h"
#include "common/text.h"
#include "resources/resource.h"
#include "upgrade/library_loader.h"
#include "workspace/secure_workspace.h"

#include <vector>

namespace vandrel {

namespace {

CVandrelApp theApp;

// The running instance's full title: the template caption for this UI language plus the version.
std::wstring RunningInstanceTitle() { return CVandrelDlg::TemplateCaption() + VersionSuffix(ExecutablePath()); }

// The running instance's dialog (with or without the version in its title yet, hidden while it
// initialises), or null. Only a window of a process at the tool's own integrity level counts: any program
// of the user can open a window of that title, but none below the tool can pass for it.
HWND RunningInstanceWindow() {
    // A level that cannot be read is taken for High, the level the tool asks for: never for "any".
    const DWORD own = OwnIntegrityLevel();
    const DWORD level = own != 0 ? own : static_cast<DWORD>(SECURITY_MANDATORY_HIGH_RID);
    for (const std::wstring& title : {RunningInstanceTitle(), CVandrelDlg::TemplateCaption()}) {
        const std::vector<HWND> windows = WindowsTitledAtLevel(title, level);
        if (!windows.empty()) return windows.front();
    }
    return nullptr;
}

void Raise(HWND running) {
    ::ShowWindow(running, SW_RESTORE);
    ::SetForegroundWindow(running);
    ::BringWindowToTop(running);
}

// A second start: raises the running instance once it is ready, and true; false when, after a few
// seconds, no running instance shows itself (another program made the mutex). The ready event alone
// proves nothing, since any program can make and set it: it only tells when to raise the window.
bool WaitForRunningInstance(HANDLE ready) {
    const ULONGLONG started = ::GetTickCount64();
    // Looks at its message queue while it waits: a thread that retrieves no message for five seconds
    // counts as hung, and the box it shows next would at first be taken for a hung window's.
    DispatchingPump pump;
    while (!RunningInstanceWindow()) {
        if (::GetTickCount64() - started >= kInstanceLookMs) return false;
        pump.Pump();
        pump.Sleep(100);
    }
    if (ready) pump.Wait(ready, kReadyWaitMs);
    // Looked for again: the title has its version by now, and the instance may have ended meanwhile.
    if (HWND running = RunningInstanceWindow()) Raise(running);
    return true;
}

void ShowInstanceLockHeld() {
    ::MessageBoxW(nullptr, Format(LoadText(IDS_INSTANCE_LOCK_HELD).c_str(), kSingletonMutexName).c_str(),
                  LoadText(IDS_CAPTION_ERROR).c_str(), MB_ICONERROR);
}

// A folder the tool would write into is on another computer.
void ShowRemoteLocation(const std::wstring& folder) {
    ::MessageBoxW(nullptr, Format(LoadText(IDS_LOCATION_REMOTE).c_str(), folder.c_str()).c_str(),
                  LoadText(IDS_CAPTION_ERROR).c_str(), MB_ICONERROR);
}

// Why the upgrade library could not be had, in traditional Chinese whatever the user's language (a
// remote temporary folder aside: that is the user's setting to change, in the user's language).
void ShowLibraryFailure(const LibraryLoadFailure& failure) {
    if (failure.step == LibraryLoadFailure::kRemote) {
        ShowRemoteLocation(failure.path);
        return;
    }
    const std::wstring text =
        failure.step == LibraryLoadFailure::kExtraction
            ? LoadText(IDS_LIBRARY_EXTRACTION_FAILED)
            : Format(LoadText(IDS_LIBRARY_LOAD_FAILED).c_str(), failure.path.c_str(),
                     static_cast<unsigned long>(failure.error), SystemErrorText(failure.error).c_str());
    ::MessageBoxW(nullptr, text.c_str(), LoadText(IDS_CAPTION_ERROR_CHINESE).c_str(), MB_ICONERROR);
}

void ShowUntrustedWorkspace() {
    if (WhyNoWorkspace() == WorkspaceRefusal::kRemote) {
        ShowRemoteLocation(WorkspaceParentFolder());
        return;
    }
    const std::wstring folder = WorkspaceParentFolder() + L"\\" + kWorkspaceFolderName + L"\\";
    ::MessageBoxW(nullptr, Format(LoadText(IDS_WORKSPACE_UNTRUSTED).c_str(), folder.c_str()).c_str(),
                  LoadText(IDS_CAPTION_ERROR).c_str(), MB_ICONERROR);
}

}  // namespace

BOOL CVandrelApp::InitInstance() {
    // The executable imports only DLLs that Windows takes from System32 whatever its folder (KnownDLLs,
    // and comctl32 through the manifest); everything else is loaded at run time, after this line.
    NarrowDllSearchToSystem32();
    // Made before the mutex, so that a second start that finds the mutex always finds the event too.
    NamedObject ready = MakeNamedEvent(kReadyEventName);
    const NamedObject lock = MakeNamedMutex(kSingletonMutexName);
    // No mutex at all: another program made an object of that name that refuses the tool (or one of
    // another kind). The tool never runs without its lock: two elevated instances would clean up and
    // reinstall the driver under each other's writes.
    if (!lock.handle) {
        ShowInstanceLockHeld();
        exitCode_ = 1;
        return FALSE;
    }
    if (lock.existed) {
        if (!WaitForRunningInstance(ready.handle.get())) {
            ShowInstanceLockHeld();
            exitCode_ = 1;
        }
        return FALSE;
    }
    // Left set by an instance that ended while a second start still held the event, or set by another
    // program: a second start only raises a window it has checked, whatever the event says.
    if (ready.handle) ::ResetEvent(ready.handle.get());
    // Everything the tool writes goes into its workspace: without one it can trust, it does not start.
    if (GetWorkspaceBaseFolder().empty()) {
        ShowUntrustedWorkspace();
        exitCode_ = 1;
        return FALSE;
    }
    LibraryLoadFailure failure;
    if (!LoadUpgradeLibrary(&failure)) {
        ShowLibraryFailure(failure);
        exitCode_ = 1;
        return FALSE;
    }
    {
        CVandrelDlg dialog;
        dialog.SetReadyEvent(ready.handle.get());
        dialog.DoModal();
    }
    return FALSE;
}

}  // namespace vandrel
