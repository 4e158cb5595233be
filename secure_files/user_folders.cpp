#include "secure_files/user_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "secure_files/path_form.h"

namespace vandrel {

std::wstring UserLocalAppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    // Result not examined: a folder named but not reachable (a share that is not there) still comes back
    // as named, so that the caller can say which it refuses; one not named at all leaves the text empty.
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

std::wstring UserTempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return {};
    return WithTrailingBackslash(temp);
}

std::wstring SystemTempFolder() {
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {};
    return WithTrailingBackslash(windows) + L"Temp\\";
}

}  // namespace vandrel
