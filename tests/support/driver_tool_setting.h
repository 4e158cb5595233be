// A setting of the stand-in driver tool (standins/driver-installer/main.cpp), for the object's lifetime.
// The tool starts the driver tool with the system's environment, not its own, so a test reaches the
// stand-in through the user's registry instead.
#pragma once

#include <windows.h>

#include <string>

#include "common/unique_handle.h"

namespace vandrel::test {

class ScopedDriverToolSetting {
public:
    ScopedDriverToolSetting(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        UniqueRegKey key;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) ==
            ERROR_SUCCESS)
            ::RegSetValueExW(key.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    ~ScopedDriverToolSetting() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, name_.c_str()); }
    ScopedDriverToolSetting(const ScopedDriverToolSetting&) = delete;
    ScopedDriverToolSetting& operator=(const ScopedDriverToolSetting&) = delete;

private:
    static constexpr wchar_t kKey[] = L"Software\\Vandrel.StandIns\\driver_x64";
    std::wstring name_;
};

}  // namespace vandrel::test
