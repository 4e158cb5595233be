/*
 * Test helpers that stage workspace conditions: they move the workspace base folder aside, read
 * and rewrite the PendingFileRenameOperations registry value, hold files open, and make symlinks,
 * hard links and tmpfs mounts from the Unix side under Wine. Each Unix-side helper turns the
 * Windows paths into Unix paths through Wine's kernel32 export and runs the command through cmd's
 * "start /unix". It then polls with WaitFor, because cmd can end before the Unix program's effect
 * is visible. Classes that change where the workspace lives call ForgetWorkspaceBaseFolder, so the
 * next GetWorkspaceBaseFolder derives the base folder again. SavedWorkspace, UnixFolderLink and
 * SmallVolume undo in their destructors only what their constructors confirmed.
 */
#include "tests/workspace/workspace_test_support.h"

#include <shlobj.h>

#include <algorithm>

#include "common/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/driving.h"
#include "tests/support/tool_folders.h"
#include "secure_files/folder_walk.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "workspace/secure_workspace.h"
#include "workspace/workspace_log_folder.h"

namespace vandrel::test {

namespace {

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// The value as (source, destination) pairs; a deletion has an empty destination.
std::vector<std::pair<std::wstring, std::wstring>> ReadPendingPairs(HKEY key) {
    DWORD type = 0, size = 0;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    // The first query passes no buffer and only learns the size; a missing value gives no pairs.
    if (::RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return pairs;
    // The buffer is sized from the first query with one spare zero element. If the value grew
    // between the two queries, the second query fails and no pairs are returned.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return pairs;
    // The count comes from the size the second query actually wrote.
    const size_t count = size / sizeof(wchar_t);
    size_t pos = 0;
    // Reads up to the next NUL and steps past it, so each call consumes one string of the
    // multi-string.
    auto next = [&] {
        std::wstring text;
        while (pos < count && data[pos] != L'\0') text += data[pos++];
        ++pos;
        return text;
    };
    while (pos < count) {
        std::wstring source = next();
        if (source.empty() && pos >= count) break;  // the list's closing terminator
        pairs.emplace_back(source, next());
    }
    return pairs;
}

// The comparison is ASCII case-insensitive and otherwise exact, so "C:\a\" does not match a record
// of "C:\a".
bool NamesPath(const std::wstring& source, const std::wstring& path) {
    // Recorded in NT form: "\??\C:\...".
    return AsciiLower(source) == AsciiLower(L"\\??\\" + path);
}

std::wstring Widen(const char* text) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    // The length includes the terminating NUL. Example: "ab" gives 3, so the string holds 2
    // characters.
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    return wide;
}

// The Unix path of a Windows path, through Wine's own kernel32 export.
std::wstring UnixPathOf(const std::wstring& path) {
    using WineGetUnixFileName = char*(__cdecl*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<WineGetUnixFileName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // The export is absent outside Wine; an empty result is how every caller detects failure.
    if (!toUnix) return {};
    UniqueHeap unixPath(toUnix(path.c_str()));
    return unixPath ? Widen(static_cast<const char*>(unixPath.get())) : std::wstring();
}

// Starts a Unix program through cmd's "start /unix" and waits for cmd (not the program) to end.
bool StartUnix(const std::wstring& arguments) {
    std::wstring command = L"C:\\windows\\system32\\cmd.exe /c start /unix " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process))
        return false;
    const ProcessHandles started(process);
    // Waits at most 10 seconds for cmd. A true result does not mean the Unix program has finished,
    // so callers poll for its effect.
    return ::WaitForSingleObject(started.process.get(), 10000) == WAIT_OBJECT_0;
}

}  // namespace

SavedWorkspace::SavedWorkspace() : base_(GetWorkspaceBaseFolder()) {
    // Example: a base of "...\Base\" is saved as "...\Base.saved-" followed by fresh digits.
    saved_ = WithoutTrailingBackslash(base_) + L".saved-" + NewNameDigits();
    ForgetWorkspaceBaseFolder();  // this process holds it against renaming
    // If the move fails, moved_ stays false and the destructor leaves everything as it is.
    moved_ = ::MoveFileW(WithoutTrailingBackslash(base_).c_str(), saved_.c_str()) != FALSE;
    GetWorkspaceBaseFolder();  // made again, empty
}

SavedWorkspace::~SavedWorkspace() {
    if (!moved_) return;
    ForgetWorkspaceBaseFolder();
    // Retried for up to 5 seconds: the test's folder is removed and the saved one moved back; the
    // move fails while anything still holds or fills the new folder.
    WaitFor([&] {
        RemoveTree(base_);
        return ::MoveFileW(saved_.c_str(), WithoutTrailingBackslash(base_).c_str()) != FALSE;
    }, 5000);
}

void WorkspaceTest::SetUp() {
    workspace_ = std::make_unique<SavedWorkspace>();
    ASSERT_TRUE(workspace_->moved()) << "could not move the workspace base folder aside, error " << ::GetLastError();
    // Checks that the recreated base is the folder the workspace code now reports, and that it
    // starts empty.
    ASSERT_EQ(base(), GetWorkspaceBaseFolder());
    ASSERT_TRUE(ListEntries(base()).empty());
}

std::vector<std::wstring> ListEntries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) { names.push_back(entry.cFileName); });
    return names;
}

std::vector<std::wstring> WorkspaceEntriesBesideLog() {
    std::vector<std::wstring> names = ListEntries(WorkspaceBase());
    // Drops every entry exactly equal to the log folder's name; a name that differs only in case
    // stays.
    names.erase(std::remove(names.begin(), names.end(), std::wstring(kWorkspaceLogFolderName)), names.end());
    return names;
}

// Accepts only the digits and uppercase A to F. Example: "0a1F" with length 4 is false because of
// 'a'.
bool IsUpperHex(const std::wstring& text, size_t length) {
    if (text.size() != length) return false;
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
    return true;
}

// INVALID_FILE_ATTRIBUTES stands for absence in the waits below.
DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool IsRegisteredForDeletion(const std::wstring& path) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return false;
    for (const auto& pair : ReadPendingPairs(key.get()))
        if (NamesPath(pair.first, path) && pair.second.empty()) return true;
    return false;
}

std::vector<std::wstring> PendingDeletionPaths() {
    std::vector<std::wstring> paths;
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return paths;
    for (const auto& pair : ReadPendingPairs(key.get()))
        if (pair.second.empty()) paths.push_back(pair.first);
    return paths;
}

void RemoveDeletionRegistration(const std::wstring& path) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return;
    std::vector<wchar_t> data;
    bool any = false;
    for (const auto& pair : ReadPendingPairs(key.get())) {
        // Drops every pair whose source is path, renames as well as deletions.
        if (NamesPath(pair.first, path)) continue;
        any = true;
        for (const std::wstring* text : {&pair.first, &pair.second}) {
            data.insert(data.end(), text->begin(), text->end());
            data.push_back(L'\0');
        }
    }
    // With no pairs left, the value is deleted rather than written as an empty list.
    if (!any) {
        ::RegDeleteValueW(key.get(), kPendingValue);
        return;
    }
    // The extra NUL closes the multi-string. Example: one pair (A, "") is written as A NUL NUL
    // NUL.
    data.push_back(L'\0');
    ::RegSetValueExW(key.get(), kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

UniqueFile LockFile(const std::wstring& path) {
    return UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

UnixFolderLink::UnixFolderLink(const std::wstring& link, const std::wstring& target)
    : link_(WithoutTrailingBackslash(link)) {
    const std::wstring unixLink = UnixPathOf(link_);
    const std::wstring unixTarget = UnixPathOf(target);
    if (unixLink.empty() || unixTarget.empty()) return;
    if (!StartUnix(L"/bin/ln -s \"" + unixTarget + L"\" \"" + unixLink + L"\"")) return;
    // made_ is set only once Windows sees the link within 10 seconds; otherwise the destructor
    // leaves the path alone.
    made_ = WaitFor([&] { return AttributesOf(link_) != INVALID_FILE_ATTRIBUTES; }, 10000);
}

bool UnixFolderLink::TurnTo(const std::wstring& target) {
    const std::wstring unixLink = UnixPathOf(link_);
    const std::wstring unixTarget = UnixPathOf(target);
    // The target's real path is read before the link turns and compared with the link's real path
    // afterwards.
    const std::wstring realTarget = RealPathOf(target);
    // "-n" makes ln replace the existing link instead of creating a new link inside the folder it
    // leads to.
    if (!made_ || unixLink.empty() || unixTarget.empty() ||
        !StartUnix(L"/bin/ln -sfn \"" + unixTarget + L"\" \"" + unixLink + L"\""))
        return false;
    return WaitFor([&] { return SameRealPath(RealPathOf(link_), realTarget); }, 10000);
}

UnixFolderLink::~UnixFolderLink() {
    if (!made_) return;
    const std::wstring unixLink = UnixPathOf(link_);
    if (unixLink.empty() || !StartUnix(L"/bin/rm -f \"" + unixLink + L"\"")) return;
    WaitFor([&] { return AttributesOf(link_) == INVALID_FILE_ATTRIBUTES; }, 10000);
}

namespace {

const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kLocalAppData[] = L"Local AppData";

bool SetLocalAppData(const std::wstring& folder) {
    UniqueRegKey key;
    // The size passed includes the terminating NUL.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return false;
    return ::RegSetValueExW(key.get(), kLocalAppData, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring CurrentLocalAppData() {
    wchar_t local[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
    return local;
}

}  // namespace

RelocatedLocalAppData::RelocatedLocalAppData(const std::wstring& folder) : previous_(CurrentLocalAppData()) {
    ForgetWorkspaceBaseFolder();
    // True only if the shell then reports the new folder, compared ASCII case-insensitively and
    // without a trailing backslash.
    relocated_ = !previous_.empty() && SetLocalAppData(WithoutTrailingBackslash(folder)) &&
                 AsciiLower(CurrentLocalAppData()) == AsciiLower(WithoutTrailingBackslash(folder));
}

RelocatedLocalAppData::~RelocatedLocalAppData() {
    ForgetWorkspaceBaseFolder();
    if (!previous_.empty()) SetLocalAppData(previous_);
}

LinkedLocalAppData::LinkedLocalAppData(const std::wstring& target)
    : link_(parent_ / L"Local", target), relocated_(parent_ / L"Local"),
      realBase_(RealPathOf(target) + L"\\QuorraUpgrade\\") {
    ForgetWorkspaceBaseFolder();
}

LinkedLocalAppData::~LinkedLocalAppData() { ForgetWorkspaceBaseFolder(); }

bool MakeUnixHardLink(const std::wstring& link, const std::wstring& target) {
    const std::wstring unixLink = UnixPathOf(link);
    const std::wstring unixTarget = UnixPathOf(target);
    if (unixLink.empty() || unixTarget.empty()) return false;
    // "-f" first: Wine's "start /unix" keeps the quotes of a first argument that has them.
    if (!StartUnix(L"/bin/ln -f \"" + unixTarget + L"\" \"" + unixLink + L"\"")) return false;
    return WaitFor([&] { return AttributesOf(link) != INVALID_FILE_ATTRIBUTES; }, 10000);
}

namespace {

ULONGLONG VolumeBytes(const std::wstring& folder) {
    ULARGE_INTEGER total{};
    // The volume's total size, not its free space; 0 when the query fails.
    return ::GetDiskFreeSpaceExW(folder.c_str(), nullptr, &total, nullptr) ? total.QuadPart : 0;
}

}  // namespace

SmallVolume::SmallVolume(const std::wstring& folder, unsigned sizeMiB) : folder_(folder) {
    const std::wstring unixFolder = UnixPathOf(folder);
    // Example: 8 MiB gives 8388608 bytes, the total the mounted tmpfs must report.
    const ULONGLONG size = ULONGLONG{sizeMiB} * 1024 * 1024;
    // When the folder's volume already has exactly that size, nothing is mounted and mounted_
    // stays false.
    if (unixFolder.empty() || VolumeBytes(folder) == size) return;
    if (!StartUnix(L"/bin/mount -t tmpfs -o size=" + std::to_wstring(sizeMiB) + L"m tmpfs \"" + unixFolder + L"\""))
        return;
    mounted_ = WaitFor([&] { return VolumeBytes(folder_) == size; }, 10000);
}

SmallVolume::~SmallVolume() {
    if (!mounted_) return;
    // The mounted size is recorded so the wait below ends once the lazy unmount changes what the
    // folder reports.
    const ULONGLONG size = VolumeBytes(folder_);
    const std::wstring unixFolder = UnixPathOf(folder_);
    if (unixFolder.empty() || !StartUnix(L"/bin/umount -l \"" + unixFolder + L"\"")) return;
    WaitFor([&] { return VolumeBytes(folder_) != size; }, 10000);
}

}  // namespace vandrel::test
