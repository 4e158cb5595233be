// The named-object room: the only place that creates or opens named kernel objects (events, mutexes,
// sections) and finds windows by their title. Any process of the user's session can make an object of a
// given name first, or a window with a given title, so every function here says what it found, and the
// caller decides whether it may be trusted.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/unique_handle.h"

namespace vandrel {

// A named object as asked for: made new by this call, or one that existed (made by anybody), or none.
struct NamedObject {
    UniqueHandle handle;  // empty when the object could not be had
    bool existed = false;  // the name belonged to an object made before this call
    DWORD error = ERROR_SUCCESS;  // why it could not be had (another kind of object, an access list that refuses)
};

// A manual-reset event, not set when made.
NamedObject MakeNamedEvent(const wchar_t* name);

// A mutex, not owned: holding its handle is what holds the name.
NamedObject MakeNamedMutex(const wchar_t* name);

// A shared section of size bytes backed by the paging file.
NamedObject MakeNamedSection(const std::wstring& name, DWORD size);

// Every top-level window titled title whose process runs at integrity level minimumLevel or above
// (SECURITY_MANDATORY_*_RID): a process below the tool can open a window of any title, but cannot pass
// for the tool by it.
std::vector<HWND> WindowsTitledAtLevel(const std::wstring& title, DWORD minimumLevel);

// Every visible top-level window of another process that runs this same executable file at integrity level
// minimumLevel or above: the tool itself, showing a box before its dialog exists. A program below the
// tool cannot run at its level, and one that runs the tool's own file is the tool.
std::vector<HWND> WindowsOfThisProgramAtLevel(DWORD minimumLevel);

// The integrity level of this process (SECURITY_MANDATORY_*_RID); 0 when it cannot be read.
DWORD OwnIntegrityLevel();

}  // namespace vandrel
