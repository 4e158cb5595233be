// The registry room: the tool's one place that opens registry keys by name. It reads machine policy
// only, which administrators set and no unelevated program can change.
#pragma once

#include <windows.h>

#include <optional>

namespace vandrel {

// A value of machine policy as it was found.
struct MachinePolicyValue {
    enum class State {
        kAbsent,      // neither the key nor the value is there
        kFound,       // there: type and bytes say what it is; dword holds it when it is a REG_DWORD of 4 bytes
        kUnreadable,  // the key or the value is there but cannot be read: error says why
    };
    State state = State::kAbsent;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    std::optional<DWORD> dword;
    LONG error = ERROR_SUCCESS;
};

// The value of HKLM\subKey in the machine's native (64-bit) view, where Group Policy and the 64-bit
// reg.exe write, whatever its type.
MachinePolicyValue ReadMachinePolicyValue(const wchar_t* subKey, const wchar_t* value);

}  // namespace vandrel
