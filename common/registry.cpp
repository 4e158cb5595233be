#include "common/registry.h"

#include "common/unique_handle.h"

namespace vandrel {

std::optional<DWORD> MachinePolicyDword(const wchar_t* subKey, const wchar_t* value) {
    // KEY_WOW64_64KEY: the 32-bit tool would otherwise read WOW6432Node's copy on 64-bit Windows, which
    // policy tools do not write.
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (::RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return std::nullopt;
    return data;
}

}  // namespace vandrel
