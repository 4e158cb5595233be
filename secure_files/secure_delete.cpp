#include "secure_files/secure_delete.h"

#include "common/unique_handle.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "secure_files/restart_deletion.h"

namespace vandrel {

namespace {

// A file whose folder is gone is gone too: housekeeping may have removed the folder first.
bool IsAlreadyGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// How much of a large file is given back at a time before it is deleted.
constexpr LONGLONG kReleaseStepBytes = 4LL << 20;

// Whether the open file really lies below ownRealFolder, not the folder itself (nor reached through a link).
bool IsRealPathBelow(const std::wstring& realPath, const std::wstring& ownRealFolder) {
    return !ownRealFolder.empty() && realPath.size() > ownRealFolder.size() && IsRealPathWithin(realPath, ownRealFolder);
}

// Whether the open file is the tool's own to shorten: it really lies below ownRealFolder (not reached
// through a link) and has no other name (a hard link elsewhere would lose its data too).
bool IsOwnFile(HANDLE file, const std::wstring& ownRealFolder, LONGLONG& size) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) || info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    size = (static_cast<LONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return IsRealPathBelow(RealPathOf(file), ownRealFolder);
}

// Freeing a large file's space at once stalls the file system for tens of milliseconds, and with it,
// under Wine, every window of the session; given back in steps, no stall is long. Only the workspace's
// own files: nothing the user owns is ever shortened. A file that cannot be opened is left to the deletion.
void ReleaseSpaceInSteps(const std::wstring& path, const std::wstring& ownRealFolder, MessagePump& pump) {
    if (ownRealFolder.empty()) return;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return;  // path: extended already
    const LONGLONG listed = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (listed <= kReleaseStepBytes) return;
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LONGLONG size = 0;
    // Judged on the handle that shortens the file: nothing can be swapped in between.
    if (!file || !IsOwnFile(file.get(), ownRealFolder, size)) return;
    while (size > 0) {
        size = size > kReleaseStepBytes ? size - kReleaseStepBytes : 0;
        LARGE_INTEGER end;
        end.QuadPart = size;
        if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())) return;
        pump.Pump();
    }
}

// Whether the open file is the one path names, not one a link there leads to (Windows opens a link itself
// with FILE_FLAG_OPEN_REPARSE_POINT; Wine follows a Unix symbolic link all the same).
bool IsFileItself(HANDLE file, const std::wstring& path) {
    const std::wstring plain = WithoutTrailingBackslash(path);
    const size_t slash = plain.find_last_of(L'\\');
    if (slash == std::wstring::npos) return false;
    const std::wstring realFolder = RealPathOf(plain.substr(0, slash + 1));
    const std::wstring real = RealPathOf(file);
    return !realFolder.empty() && !real.empty() &&
           SameRealPath(real, WithTrailingBackslash(realFolder) + plain.substr(slash + 1));
}

}  // namespace

bool DeleteFileWithRetry(const std::wstring& given, DWORD budgetMs, MessagePump& pump,
                         const std::wstring& ownRealFolder) {
    if (given.empty()) return true;
    const std::wstring path = ExtendedPath(given);
    ClearReadOnlyWithin(path, ownRealFolder);
    ReleaseSpaceInSteps(path, ownRealFolder, pump);
    DWORD elapsed = 0;
    if (::DeleteFileW(path.c_str())) return true;
    for (;;) {
        if (IsAlreadyGone(::GetLastError())) return true;
        if (elapsed >= budgetMs) return false;
        // On the dialog's thread the window keeps answering while a locked file is waited for.
        pump.Sleep(kDeleteRetryStepMs);
        elapsed += kDeleteRetryStepMs;
        if (::DeleteFileW(path.c_str())) return true;
    }
}

void ClearReadOnlyWithin(const std::wstring& path, const std::wstring& ownRealFolder) {
    if (ownRealFolder.empty()) return;
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
    const UniqueFile file(::CreateFileW(ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return;
    // Decided on the handle that changes the attributes, by where it really leads.
    if (!IsRealPathBelow(RealPathOf(file.get()), ownRealFolder)) return;
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) return;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
}

void DeleteOrScheduleAtReboot(const std::wstring& path, DWORD budgetMs, MessagePump& pump,
                              const std::wstring& ownRealFolder) {
    if (DeleteFileWithRetry(path, budgetMs, pump, ownRealFolder)) return;
    // Never registered by this path: once the tool has ended, a user could rename a folder on it and make
    // the system delete a file of their choosing at boot. Moved by handle where nobody can, instead; a
    // file held without delete sharing cannot be moved and is left to the next start's housekeeping.
    const UniqueFile file(::CreateFileW(ExtendedPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !IsFileItself(file.get(), path)) return;
    // Result ignored: nothing more can be done, and nothing is shown to the user.
    ScheduleDeletionAtRestart(file.get());
}

}  // namespace vandrel
