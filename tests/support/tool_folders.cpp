/*
 * Works out the tool's folders from the shell's local application data, the temporary folder and
 * the binary folder. It finds the private library copies by name pattern. NewLibraryFolders
 * compares a fresh listing against an earlier one, so a test lists the folders before running the
 * tool and compares them afterwards.
 */
#include "tests/support/tool_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "common/unique_handle.h"
#include "tool-driver/window_driver.h"

namespace vandrel::test {

std::wstring WorkspaceBase() {
    wchar_t local[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
    return std::wstring(local) + L"\\QuorraUpgrade\\";
}

std::wstring HistoryPath() { return driving::BinFolder() + L"Log\\history.csv"; }

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    return temp;
}

std::vector<std::wstring> PrivateLibraryFolders() {
    const std::wstring temp = TempFolder();
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW entry{};
    // Matches any entry whose name fits the pattern; an empty list when nothing matches.
    UniqueFind find(::FindFirstFileW((temp + L"YourApp-*").c_str(), &entry));
    if (!find) return folders;
    do {
        folders.push_back(temp + entry.cFileName);
    } while (::FindNextFileW(find.get(), &entry));
    return folders;
}

std::vector<std::wstring> NewLibraryFolders(const std::vector<std::wstring>& before) {
    std::vector<std::wstring> created;
    for (const auto& folder : PrivateLibraryFolders())
        if (std::find(before.begin(), before.end(), folder) == before.end()) created.push_back(folder);
    return created;
}

}  // namespace vandrel::test
