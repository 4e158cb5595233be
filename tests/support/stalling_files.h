// The stalling file system mounted around the tests that need it (tests/app/stalling_files.sh, the CTest
// fixture stalling_files), as Wine names it: files put into source\ are served in mount\, whose reads wait
// until the file release exists (45 s at most).
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "tests/support/temp_dir.h"

namespace vandrel::test {

struct StallingFiles {
    std::wstring source, mount, release;
};

// The mounted file system's folders; empty, with why, when it is not mounted here (the tests then skip).
inline StallingFiles FindStallingFiles(std::string& why) {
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

}  // namespace vandrel::test
