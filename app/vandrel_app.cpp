#include "app/vandrel_app.h"

#include "app/vandrel_dlg.h"
#include "app/window_title.h"
#include "common/dispatching_wait.h"
#include "common/module_path.h"
#include "common/named_objects.h"
#include "common/run_outcome.h"
#include "common/system_library.h"
#include "common/text.h"
#include "resources/resource.h"
#include "upgrade/library_loader.h"
#include "workspace/secure_workspace.h"

#include <vector>

namespace vandrel {

namespace {

CVandrelApp theApp;

RunOutcome WithPath(Outcome what, const std::wstring& path) {
    RunOutcome outcome = OutcomeOf(what);
    outcome.path = path;
    return outcome;
}

RunOutcome InstanceLockHeld() { return WithPath(Outcome::kInstanceLockHeld, kSingletonMutexName); }

// The running instance's full title: the template caption for this UI language plus the version.
std::wstring RunningInstanceTitle() { return CVandrelDlg::TemplateCaption() + VersionSuffix(ExecutablePath()); }

// The level a window's process must run at to be taken for the tool's. A level that cannot be read is
// taken for High, the level the tool asks for: never for "any".
DWORD ToolLevel() {
    const DWORD own = OwnIntegrityLevel();
    return own != 0 ? own : static_cast<DWORD>(SECURITY_MANDATORY_HIGH_RID);
}

// The running instance's dialog (with or without the version in its title yet, hidden while it
// initialises), or null. Only a window of a process at the tool's own integrity level counts: any program
// of the user can open a window of that title, but none below the tool can pass for it.
HWND RunningInstanceWindow() {
    const DWORD level = ToolLevel();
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

// A second start: raises the running instance once it is ready, and says nothing. Otherwise what the
// user is told: the tool itself holds the lock while it shows a box of its start (the library failure,
// say) and has no dialog yet; or, when after a few seconds no running instance shows itself, another
// program made the mutex. The ready event alone proves nothing, since any program can make and set it:
// it only tells when to raise the window.
Refusal WaitForRunningInstance(HANDLE ready) {
    const ULONGLONG started = ::GetTickCount64();
    // Looks at its message queue while it waits: a thread that retrieves no message for five seconds
    // counts as hung, and the box it shows next would at first be taken for a hung window's.
    DispatchingPump pump;
    while (!RunningInstanceWindow()) {
        if (::GetTickCount64() - started >= kInstanceLookMs) {
            if (!WindowsOfThisProgramAtLevel(ToolLevel()).empty()) return OutcomeOf(Outcome::kInstanceStarting);
            return InstanceLockHeld();
        }
        pump.Pump();
        pump.Sleep(100);
    }
    if (ready) pump.Wait(ready, kReadyWaitMs);
    // Looked for again: the title has its version by now, and the instance may have ended meanwhile.
    if (HWND running = RunningInstanceWindow()) Raise(running);
    return std::nullopt;
}

// Why the upgrade library could not be had: in traditional Chinese whatever the user's language (a
// temporary folder on another computer or not named aside: that is the user's setting to change, told in
// the user's language).
RunOutcome LibraryRefusal(const LibraryLoadFailure& failure) {
    switch (failure.step) {
    case LibraryLoadFailure::kRemote: return WithPath(Outcome::kLocationRemote, failure.path);
    case LibraryLoadFailure::kUnset: return OutcomeOf(Outcome::kTempFolderUnset);
    case LibraryLoadFailure::kExtraction: return OutcomeOf(Outcome::kLibraryNotExtracted);
    case LibraryLoadFailure::kLoad: break;
    }
    RunOutcome outcome = WithPath(Outcome::kLibraryNotLoadable, failure.path);
    outcome.exitCode = failure.error;
    outcome.text = SystemErrorText(failure.error);
    return outcome;
}

// Why there is no workspace: Local AppData on another computer or not named, or no work folder to trust.
RunOutcome WorkspaceRefusalOutcome() {
    switch (WhyNoWorkspace()) {
    case WorkspaceRefusal::kRemote: return WithPath(Outcome::kLocationRemote, WorkspaceParentFolder());
    case WorkspaceRefusal::kUnset: return OutcomeOf(Outcome::kLocalAppDataUnset);
    default: break;
    }
    return WithPath(Outcome::kWorkspaceUntrusted, WorkspaceParentFolder() + L"\\" + kWorkspaceFolderName + L"\\");
}

}  // namespace

BOOL CVandrelApp::InitInstance() {
    // The executable imports only DLLs that Windows takes from System32 whatever its folder (KnownDLLs,
    // and comctl32 through the manifest); everything else is loaded at run time, after this line.
    NarrowDllSearchToSystem32();
    // Made before the mutex, so that a second start that finds the mutex always finds the event too. Both
    // are held until the user has answered the box of a refused start: a second start meanwhile finds the
    // tool itself and is told so.
    NamedObject ready = MakeNamedEvent(kReadyEventName);
    const NamedObject lock = MakeNamedMutex(kSingletonMutexName);
    if (const Refusal refusal = Start(lock, ready.handle.get())) {
        OwnerlessOutput output;
        TellOutcome(*refusal, output);
        exitCode_ = 1;
    }
    return FALSE;
}

Refusal CVandrelApp::Start(const NamedObject& lock, HANDLE ready) {
    // No mutex at all: another program made an object of that name that refuses the tool (or one of
    // another kind). The tool never runs without its lock: two elevated instances would clean up and
    // reinstall the driver under each other's writes.
    if (!lock.handle) return InstanceLockHeld();
    if (lock.existed) return WaitForRunningInstance(ready);
    // Left set by an instance that ended while a second start still held the event, or set by another
    // program: a second start only raises a window it has checked, whatever the event says.
    if (ready) ::ResetEvent(ready);
    // Everything the tool writes goes into its workspace: without one it can trust, it does not start.
    if (GetWorkspaceBaseFolder().empty()) return WorkspaceRefusalOutcome();
    LibraryLoadFailure failure;
    if (!LoadUpgradeLibrary(&failure)) return LibraryRefusal(failure);
    {
        CVandrelDlg dialog;
        dialog.SetReadyEvent(ready);
        dialog.DoModal();
    }
    return std::nullopt;
}

}  // namespace vandrel
