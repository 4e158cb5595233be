// The registry room: the tool's one place that opens registry keys by name. It reads machine policy
// only, which administrators set and no unelevated program can change.
#pragma once

#include <windows.h>

#include <optional>

namespace vandrel {

// The DWORD value of HKLM\subKey in the machine's native (64-bit) view, where Group Policy and the
// 64-bit reg.exe write; nothing when the key or value is not there or is not a DWORD.
std::optional<DWORD> MachinePolicyDword(const wchar_t* subKey, const wchar_t* value);

}  // namespace vandrel
