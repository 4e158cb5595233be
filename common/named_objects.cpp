/*
 * Creates named events, mutexes and sections backed by the paging file, each reporting whether it
 * existed before. It also finds visible top-level windows by exact title or by this program's
 * executable path, keeping those whose process runs at or above a given integrity level. A
 * process's level is the last sub-authority of its token's mandatory label SID. A level that
 * cannot be read counts as 0, so such a process passes only a minimum of 0.
 */
#include "common/named_objects.h"

#include "common/restricted_token.h"

namespace vandrel {

namespace {

// existed is set only when a handle came back, and error only when none did.
NamedObject Judged(HANDLE made) {
    NamedObject object;
    const DWORD error = ::GetLastError();  // ERROR_ALREADY_EXISTS on success for an object made before
    object.handle.reset(made);
    if (object.handle)
        object.existed = error == ERROR_ALREADY_EXISTS;
    else
        object.error = error;
    return object;
}

// The integrity level of a token; 0 when it cannot be read.
DWORD TokenIntegrityLevelOf(HANDLE token) {
    const std::vector<BYTE> label = TokenInformation(token, TokenIntegrityLevel);
    if (label.size() < sizeof(TOKEN_MANDATORY_LABEL)) return 0;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
    if (!sid || !::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0) return 0;
    // For a label SID S-1-16-8192, the count is 1 and the result is 8192.
    return *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1);
}

// The integrity level of the process with that id; 0 when it cannot be read (a process that has ended,
// or one that refuses this process).
DWORD ProcessIntegrityLevel(DWORD processId) {
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    HANDLE token = nullptr;
    if (!process || !::OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return 0;
    const UniqueHandle held(token);
    return TokenIntegrityLevelOf(held.get());
}

// The executable file of the process with that id; empty when it cannot be read.
std::wstring ProcessImagePath(DWORD processId) {
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    // 32768 characters holds the longest extended-length path. length goes in as the buffer's size
    // and comes back as the characters written, without the null.
    std::vector<wchar_t> path(32768);
    DWORD length = static_cast<DWORD>(path.size());
    if (!process || !::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) return {};
    return std::wstring(path.data(), length);
}

struct ProgramWindows {
    std::wstring image;
    DWORD minimumLevel = 0;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectProgramWindow(HWND window, LPARAM context) {
    auto& wanted = *reinterpret_cast<ProgramWindows*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId == 0 || processId == ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
    const std::wstring image = ProcessImagePath(processId);
    // The sizes are compared first, so one length serves both strings in the case-insensitive
    // ordinal comparison. An unreadable image gives an empty path, which never matches, because
    // WindowsOfThisProgramAtLevel never searches with an empty image.
    if (image.size() == wanted.image.size() &&
        ::CompareStringOrdinal(image.c_str(), static_cast<int>(image.size()), wanted.image.c_str(),
                               static_cast<int>(image.size()), TRUE) == CSTR_EQUAL &&
        ProcessIntegrityLevel(processId) >= wanted.minimumLevel)
        wanted.found.push_back(window);
    // Returning TRUE keeps EnumWindows going over every top-level window.
    return TRUE;
}

}  // namespace

NamedObject MakeNamedEvent(const wchar_t* name) { return Judged(::CreateEventW(nullptr, TRUE, FALSE, name)); }

NamedObject MakeNamedMutex(const wchar_t* name) { return Judged(::CreateMutexW(nullptr, FALSE, name)); }

NamedObject MakeNamedSection(const std::wstring& name, DWORD size) {
    // size is the section's maximum size in bytes, with the high DWORD zero, so it stays below 4
    // GiB.
    return Judged(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str()));
}

std::vector<HWND> WindowsTitledAtLevel(const std::wstring& title, DWORD minimumLevel) {
    std::vector<HWND> windows;
    HWND after = nullptr;
    // With no parent, each call searches top-level windows after the previous match, until none is
    // left.
    while ((after = ::FindWindowExW(nullptr, after, nullptr, title.c_str())) != nullptr) {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(after, &processId);
        if (processId != 0 && ProcessIntegrityLevel(processId) >= minimumLevel) windows.push_back(after);
    }
    return windows;
}

std::vector<HWND> WindowsOfThisProgramAtLevel(DWORD minimumLevel) {
    ProgramWindows wanted;
    wanted.image = ProcessImagePath(::GetCurrentProcessId());
    wanted.minimumLevel = minimumLevel;
    // An empty image would match only windows whose path cannot be read, so the search is skipped.
    if (wanted.image.empty()) return {};
    ::EnumWindows(&CollectProgramWindow, reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

DWORD OwnIntegrityLevel() { return ProcessIntegrityLevel(::GetCurrentProcessId()); }

}  // namespace vandrel
