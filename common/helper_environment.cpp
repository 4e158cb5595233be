/*
 * Builds the environment block for a helper with the tool's rights. SystemVariables takes
 * userenv's block for no user token and nothing inherited from this process, or else builds
 * SystemRoot, windir and PATH from the Windows and system folders. HelperEnvironment drops any
 * TEMP or TMP entry from those, adds both set to temp, and ends the block with one more null.
 */
#include "common/helper_environment.h"

#include <windows.h>

#include <vector>

#include "common/system_library.h"
#include "common/text.h"

namespace vandrel {

namespace {

// The system's own variables, without the user's: what userenv gives for no user at all.
std::vector<std::wstring> SystemVariables() {
    using Create = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
    using Destroy = BOOL(WINAPI*)(LPVOID);
    const auto create = SystemFunction<Create>(L"userenv.dll", "CreateEnvironmentBlock");
    const auto destroy = SystemFunction<Destroy>(L"userenv.dll", "DestroyEnvironmentBlock");
    std::vector<std::wstring> variables;
    void* block = nullptr;
    if (create && destroy && create(&block, nullptr, FALSE) && block) {
        // Each entry ends in a null, and the block ends with an empty entry, so the walk stops at
        // the first empty string.
        for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry; entry += wcslen(entry) + 1)
            variables.emplace_back(entry);
        destroy(block);
    }
    if (!variables.empty()) return variables;
    // Without userenv's block, the folders Windows itself names.
    wchar_t windows[MAX_PATH] = {}, system[MAX_PATH] = {};
    const UINT windowsLength = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
    // A length of 0 means failure, and MAX_PATH or more means the folder did not fit. Either way
    // the result is empty, which HelperEnvironment passes on as empty.
    if (windowsLength == 0 || windowsLength >= MAX_PATH || systemLength == 0 || systemLength >= MAX_PATH) return {};
    return {std::wstring(L"SystemRoot=") + windows, std::wstring(L"windir=") + windows,
            std::wstring(L"PATH=") + system + L";" + windows + L";" + system + L"\\Wbem"};
}

bool NamesVariable(const std::wstring& entry, const wchar_t* name) {
    const size_t length = wcslen(name);
    // The size check keeps entry[length] in range. For "TMP", "tmp=C:\x" matches, but "TMPDIR=x"
    // does not, since its fourth character is 'D'.
    return entry.size() > length && entry[length] == L'=' && AsciiLower(entry.substr(0, length)) == AsciiLower(name);
}

}  // namespace

std::wstring HelperEnvironment(const std::wstring& temp) {
    std::vector<std::wstring> variables = SystemVariables();
    if (variables.empty()) return std::wstring();
    std::wstring block;
    for (const std::wstring& entry : variables) {
        if (NamesVariable(entry, L"TEMP") || NamesVariable(entry, L"TMP")) continue;
        block += entry;
        block += L'\0';
    }
    for (const wchar_t* name : {L"TEMP=", L"TMP="}) {
        block += name + temp;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

}  // namespace vandrel
