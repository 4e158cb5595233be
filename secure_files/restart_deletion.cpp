#include "secure_files/restart_deletion.h"

#include <winternl.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/unique_handle.h"
#include "secure_files/local_location.h"
#include "secure_files/path_form.h"
#include "secure_files/relative_file.h"
#include "secure_files/private_folder.h"
#include "secure_files/real_path.h"
#include "secure_files/user_folders.h"

namespace vandrel {

namespace {

constexpr wchar_t kRestartFolderPrefix[] = L"Vandrel.RestartDeletions-";

// The folder this process moves files into, made on first need and held until the process ends: made
// new (a name someone put there first is not used), owned by the Administrators, owner-only, High label;
// held without delete sharing, so nothing renames it while the tool runs, and after that only an
// administrator could.
struct RestartFolder {
    UniqueFile held;
    std::wstring realPath;  // where it really is, links resolved: the registered paths start with it
    DWORD volume = 0;
};

RestartFolder MakeRestartFolder() {
    RestartFolder folder;
    const std::wstring systemTemp = SystemTempFolder();
    if (systemTemp.empty()) return folder;
    for (int attempt = 0; attempt < 4 && !folder.held; ++attempt) {
        const std::wstring name =
            Format(L"%s%lu-%llu-%d", kRestartFolderPrefix, ::GetCurrentProcessId(), ::GetTickCount64(), attempt);
        folder.held = CreatePrivateFolderHeld(systemTemp + name, FolderLabel::kHighNoWriteUp, 0,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.held || !::GetFileInformationByHandle(folder.held.get(), &info)) return RestartFolder();
    folder.realPath = RealPathOf(folder.held.get());
    if (folder.realPath.empty()) return RestartFolder();
    folder.volume = info.dwVolumeSerialNumber;
    return folder;
}

// Made once per process and never closed before the process ends: registrations made at exit still find
// it (deliberately not a static object, which exit would destroy first).
const RestartFolder& TheRestartFolder() {
    static const RestartFolder* const folder = new RestartFolder(MakeRestartFolder());
    return *folder;
}

}  // namespace

bool ScheduleDeletionAtRestart(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    const RestartFolder& folder = TheRestartFolder();
    if (!folder.held || info.dwVolumeSerialNumber != folder.volume) return false;
    static std::atomic<unsigned> counter{0};
    const std::wstring name = Format(L"%u.deleted", ++counter);
    if (!RenameInFolder(file, folder.held.get(), name)) return false;
    // The file first, then the folder: the system deletes in the recorded order, a folder only once empty
    // (it is registered again after every file, so the last entry finds it empty).
    const std::wstring moved = ExtendedPath(WithTrailingBackslash(folder.realPath) + name);
    if (!::MoveFileExW(moved.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return false;
    ::MoveFileExW(ExtendedPath(folder.realPath).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
}

}  // namespace vandrel
