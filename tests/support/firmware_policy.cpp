/*
 * Sets up and tears down the signed-firmware policy key in the 64-bit registry view. Each
 * constructor first removes any existing key, so earlier state never carries over.
 */
#include "tests/support/firmware_policy.h"

#include "common/unique_handle.h"

namespace vandrel::test {

namespace {

constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Olvast\\Vandrel";

}  // namespace

FirmwarePolicyGuard::FirmwarePolicyGuard() : FirmwarePolicyGuard(REG_DWORD, {1, 0, 0, 0}) {}

FirmwarePolicyGuard::FirmwarePolicyGuard(DWORD type, const std::vector<BYTE>& data) {
    RemoveFirmwarePolicy();
    UniqueRegKey key;
    // True only when the key was created and, unless type is REG_NONE, the value was also written.
    set_ = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                             key.put(), nullptr) == ERROR_SUCCESS &&
           (type == REG_NONE || ::RegSetValueExW(key.get(), L"RequireSignedFirmware", 0, type, data.data(),
                                                 static_cast<DWORD>(data.size())) == ERROR_SUCCESS);
}

FirmwarePolicyGuard::~FirmwarePolicyGuard() { RemoveFirmwarePolicy(); }

void RemoveFirmwarePolicy() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, KEY_WOW64_64KEY, 0); }

}  // namespace vandrel::test
