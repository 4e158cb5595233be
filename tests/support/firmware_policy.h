// The machine's policy for signed firmware as an administrator leaves it, for the life of a guard:
// HKLM\SOFTWARE\Policies\Olvast\Vandrel in the registry's native view, with or without its
// RequireSignedFirmware value. The key is removed when the guard ends.
#pragma once

#include <windows.h>

#include <vector>

namespace vandrel::test {

class FirmwarePolicyGuard {
public:
    // The key with RequireSignedFirmware = 1, as the user guide tells administrators to set it.
    FirmwarePolicyGuard();
    // The key with the value as given: of type REG_NONE, the key alone without the value.
    FirmwarePolicyGuard(DWORD type, const std::vector<BYTE>& data);
    ~FirmwarePolicyGuard();
    FirmwarePolicyGuard(const FirmwarePolicyGuard&) = delete;
    FirmwarePolicyGuard& operator=(const FirmwarePolicyGuard&) = delete;

    // Whether the key (and the value, when one was asked for) is there as asked.
    bool set() const { return set_; }

private:
    bool set_ = false;
};

// No policy: the key removed with whatever it held.
void RemoveFirmwarePolicy();

}  // namespace vandrel::test
