#include "secure_files/user_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace vandrel {

std::wstring UserLocalAppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    return folder;
}

}  // namespace vandrel
