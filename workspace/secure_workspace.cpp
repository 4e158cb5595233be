#include "workspace/secure_workspace.h"

#include <windows.h>

#include <memory>
#include <mutex>

#include "common/text.h"
#include "common/unique_handle.h"
#include "secure_files/folder_encryption.h"
#include "secure_files/folder_trust.h"
#include "secure_files/local_location.h"
#include "secure_files/path_form.h"
#include "secure_files/private_folder.h"
#include "secure_files/real_path.h"
#include "secure_files/relative_file.h"
#include "secure_files/user_folders.h"

namespace vandrel {

namespace {

// The alternatives beside the base folder: its name, a point and 1 to 9.
constexpr int kAlternativeBases = 9;

NameDigitsSource g_nameDigitsSource = &NewNameDigits;

// The established base folder, held open without delete sharing so that nobody can rename it away and
// put a link in its place while the tool runs. Set on the dialog's thread before any worker exists.
struct Workspace {
    std::mutex guard;
    bool looked = false;
    std::wstring realBase;
    UniqueFile held;
    WorkspaceRefusal refusal = WorkspaceRefusal::kNone;
    bool partialCheck = false;
};

// Never destroyed: the exit handler that removes the library copy may still ask about the workspace.
Workspace& TheWorkspace() {
    static Workspace* const workspace = new Workspace;
    return *workspace;
}

// Fallback name when no GUID can be made: UTC time to the millisecond, 17 digits.
std::wstring TimestampName() {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    return Format(L"%04u%02u%02u%02u%02u%02u%03u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
}

// Where the held base folder is now, ending in a backslash; empty when the system names no path for it.
std::wstring HeldBasePath(const Workspace& workspace) {
    const std::wstring path = workspace.held ? RealPathOf(workspace.held.get()) : std::wstring();
    return path.empty() ? path : WithTrailingBackslash(path);
}

// Windows refuses to rename a held folder or any folder above it, so that its final path keeps leading to
// it. A file system that does not keep to that (Wine's, from outside) may still move it, and then names it
// where it was: a path that no longer opens the held folder is never handed out.
bool StillLeadsToHeldBase(const Workspace& workspace, const std::wstring& path) {
    return !path.empty() && StillOpensHeldFolder(WithoutTrailingBackslash(path), workspace.held.get());
}


bool IsLinkOrFile(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The base folder is held with these: read its security and attributes; nobody may delete or rename it.
constexpr DWORD kHeldAccess = FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// How folders found beside the base are judged: against a folder this process made with its own
// security, once per establishment. Without one made yet, a probe folder is made and deleted again.
class BaseTrust {
public:
    explicit BaseTrust(std::wstring parent) : parent_(std::move(parent)) {}
    void Learn(HANDLE madeNow) {
        if (!trust_) trust_.reset(new FolderTrust(madeNow));
    }
    bool IsToolsOwn(HANDLE folder) {
        // The usual case on Windows: owner and label say so, nothing else to make.
        if (FolderSecurity(folder).IsToolsOwn()) return true;
        if (!trust_) Probe();
        return trust_ && trust_->IsToolsOwn(folder);
    }
    bool partial() const { return trust_ && !trust_->whole(); }

private:
    void Probe() {
        const std::wstring name = parent_ + L"\\" + kWorkspaceFolderName + L".probe-" + NewNameDigits();
        const UniqueFile probe = CreatePrivateFolderHeld(name, FolderLabel::kHighNoWriteUp, DELETE, 0);
        if (!probe) return;  // nothing to compare with: nothing found is trusted
        Learn(probe.get());
        DeleteByHandle(probe.get());
    }

    std::wstring parent_;
    std::unique_ptr<FolderTrust> trust_;
};

// folder (no trailing backslash) opened and held when it may serve as the base: made now with the
// tool's security, or a real folder (not a link, and leading where its name says) that the tool made
// before (see folder_trust.h); empty otherwise, and then nothing inside it has been touched or read.
UniqueFile TakeBaseFolder(const std::wstring& folder, BaseTrust& trust, std::wstring& realBase) {
    UniqueFile held = CreatePrivateFolderHeld(folder, FolderLabel::kHighNoWriteUp, kHeldAccess, kHeldShare);
    if (held) {
        trust.Learn(held.get());
    } else {
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return UniqueFile();
        held = OpenFolderNoFollow(folder, kHeldAccess, kHeldShare);
        if (!held || !trust.IsToolsOwn(held.get())) return UniqueFile();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(held.get(), &info) || IsLinkOrFile(info.dwFileAttributes)) return UniqueFile();
    // A link the attributes do not show (Wine reports links only by path) still leads elsewhere.
    realBase = RealPathOf(held.get());
    if (realBase.empty() || LeadsElsewhere(folder) || !SameRealPath(realBase, RealPathOf(folder)))
        return UniqueFile();
    // The carried tools and driver files written here are encrypted for this user where EFS is available.
    MarkFolderForEncryption(folder);
    return held;
}

void EstablishBaseFolder(Workspace& workspace) {
    workspace.looked = true;
    workspace.refusal = WorkspaceRefusal::kUntrusted;
    workspace.partialCheck = false;
    const std::wstring parent = UserLocalAppDataFolder();
    if (parent.empty()) {
        workspace.refusal = WorkspaceRefusal::kUnset;
        return;
    }
    if (!IsLocalFolder(parent)) {
        workspace.refusal = WorkspaceRefusal::kRemote;
        return;
    }
    BaseTrust trust(parent);
    for (int alternative = 0; alternative <= kAlternativeBases; ++alternative) {
        std::wstring folder = parent + L"\\" + kWorkspaceFolderName;
        if (alternative > 0) folder += Format(L".%d", alternative);
        std::wstring realBase;
        UniqueFile held = TakeBaseFolder(folder, trust, realBase);
        if (!held) continue;
        workspace.realBase = realBase;
        workspace.held = std::move(held);
        workspace.refusal = WorkspaceRefusal::kNone;
        workspace.partialCheck = trust.partial();
        return;
    }
}

}  // namespace

std::wstring MakeNameDigits() { return g_nameDigitsSource(); }

NameDigitsSource SetNameDigitsSource(NameDigitsSource source) {
    const NameDigitsSource previous = g_nameDigitsSource;
    g_nameDigitsSource = source ? source : &NewNameDigits;
    return previous;
}

std::wstring GetWorkspaceBaseFolder() {
    Workspace& workspace = TheWorkspace();
    const std::lock_guard<std::mutex> lock(workspace.guard);
    // The folder held since it was judged, wherever its name leads now: the Local AppData setting and any
    // link above the folder are the user's to turn, the folder and the real folders above it are not
    // while it is held. Should it have been moved all the same, it is looked for again.
    if (workspace.looked && workspace.held && !StillLeadsToHeldBase(workspace, HeldBasePath(workspace))) {
        workspace.held.reset();
        workspace.realBase.clear();
        workspace.looked = false;
    }
    if (!workspace.looked) EstablishBaseFolder(workspace);
    return HeldBasePath(workspace);
}

WorkspaceRefusal WhyNoWorkspace() {
    Workspace& workspace = TheWorkspace();
    const std::lock_guard<std::mutex> lock(workspace.guard);
    return workspace.looked ? workspace.refusal : WorkspaceRefusal::kNone;
}

bool IsWorkspaceCheckPartial() {
    Workspace& workspace = TheWorkspace();
    const std::lock_guard<std::mutex> lock(workspace.guard);
    return workspace.partialCheck;
}

std::wstring WorkspaceParentFolder() { return UserLocalAppDataFolder(); }

void ForgetWorkspaceBaseFolder() {
    Workspace& workspace = TheWorkspace();
    const std::lock_guard<std::mutex> lock(workspace.guard);
    workspace.looked = false;
    workspace.refusal = WorkspaceRefusal::kNone;
    workspace.partialCheck = false;
    workspace.realBase.clear();
    workspace.held.reset();
}

RunFolder GetRunFolder() {
    GetWorkspaceBaseFolder();
    Workspace& workspace = TheWorkspace();
    const std::lock_guard<std::mutex> lock(workspace.guard);
    if (!workspace.held) return RunFolder();
    const std::wstring digits = MakeNameDigits();
    // Made inside the held base, never through its path. Its own label: the user's programs without
    // elevation can neither read the unpacked images and the secure copy nor write anything in. A folder
    // not made now, with that security, is never used. Held without delete sharing until the run ends.
    RunFolder folder(CreatePrivateFolderIn(workspace.held.get(), digits.empty() ? TimestampName() : digits,
                                           FolderLabel::kHighNoReadWriteUp,
                                           FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (folder.empty()) return folder;
    // Files created in the folder from now on are encrypted for this user where EFS is available.
    MarkFolderForEncryption(folder.Path());
    return folder;
}

bool IsInWorkspace(const std::wstring& path) { return IsRealPathInWorkspace(RealPathOf(path)); }

std::wstring WorkspaceRealFolder() {
    Workspace& workspace = TheWorkspace();
    const std::lock_guard<std::mutex> lock(workspace.guard);
    return workspace.realBase;
}

bool IsRealPathInWorkspace(const std::wstring& realPath) {
    const std::wstring realBase = WorkspaceRealFolder();
    return realPath.size() > realBase.size() && IsRealPathWithin(realPath, realBase);
}

}  // namespace vandrel
