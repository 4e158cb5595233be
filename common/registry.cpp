#include "common/registry.h"

#include "common/unique_handle.h"

namespace vandrel {

namespace {

MachinePolicyValue Unreadable(LONG error) {
    MachinePolicyValue found;
    found.state = MachinePolicyValue::State::kUnreadable;
    found.error = error;
    return found;
}

}  // namespace

MachinePolicyValue ReadMachinePolicyValue(const wchar_t* subKey, const wchar_t* value) {
    // KEY_WOW64_64KEY: the 32-bit tool would otherwise read WOW6432Node's copy on 64-bit Windows, which
    // policy tools do not write.
    UniqueRegKey key;
    LONG status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return MachinePolicyValue();
    if (status != ERROR_SUCCESS) return Unreadable(status);
    // Its type and size first, whatever they are: a value of another type than asked for is there all
    // the same, and the caller decides what it means.
    MachinePolicyValue found;
    status = ::RegQueryValueExW(key.get(), value, nullptr, &found.type, nullptr, &found.bytes);
    if (status == ERROR_FILE_NOT_FOUND) return MachinePolicyValue();
    if (status != ERROR_SUCCESS) return Unreadable(status);
    found.state = MachinePolicyValue::State::kFound;
    if (found.type != REG_DWORD || found.bytes != sizeof(DWORD)) return found;
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof data;
    status = ::RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    // Changed between the two reads (only an administrator can): not read, rather than half read.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data)
        return Unreadable(status != ERROR_SUCCESS ? status : ERROR_INVALID_DATA);
    found.dword = data;
    return found;
}

}  // namespace vandrel
