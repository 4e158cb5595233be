#include "upgrade/version_confirmation.h"

#include <algorithm>

#include "common/text.h"
#include "upgrade/target_device.h"

namespace vandrel {

namespace {

constexpr DWORD kVersionItem = 103;
constexpr DWORD kVersionLength = 8;
constexpr size_t kShownBytes = 64;
constexpr size_t kBytesPerLine = 16;

// Hex-dump lines of 16 bytes of what was read; the version is its text up to the first zero.
RunOutcome VersionOf(const BYTE* data, size_t size, DialogOutput& output) {
    const size_t shown = std::min(size, kShownBytes);
    for (size_t offset = 0; offset < shown; offset += kBytesPerLine) {
        std::wstring line = Format(L"%08lX : ", static_cast<unsigned long>(offset));
        for (size_t i = offset; i < std::min(shown, offset + kBytesPerLine); ++i) line += Format(L"%02X ", data[i]);
        output.AppendLine(line);
    }
    if (size > shown) output.AppendLine(Format(L"... (total %d bytes)", static_cast<int>(size)));
    RunOutcome version = OutcomeOf(Outcome::kVersionRead);
    for (size_t i = 0; i < shown && data[i] != 0; ++i) version.text += static_cast<wchar_t>(data[i]);  // ISO 8859-1
    return version;
}

}  // namespace

RunOutcome ConfirmFirmwareVersion(UpgradeLibrary* binding, DialogOutput& output, ReadDevice* read) {
    // The message list is hidden: the outcome's box tells the user too.
    if (!binding || !binding->IsInitialized()) return OutcomeOf(Outcome::kVersionNotLoaded);
    const DeviceList devices = binding->Scan();
    if (devices.count == 0) return OutcomeOf(Outcome::kVersionNoDevice);
    // The device a write would go to; without one in an upgradable mode, the first.
    const int target = FindTargetDevice(devices.records, devices.count);
    const int index = target >= 0 ? target : 0;
    const DWORD layer = devices.records[index].layer;
    if (read) *read = {devices.records[index].productId, layer};
    output.AppendLine(L"Reading custom data...");

    BYTE buffer[kVersionLength] = {};
    if (!binding->ReadVendorData(kVersionItem, buffer, kVersionLength, layer)) {
        output.AppendLine(Format(L"RK_ReadCustomData returned FALSE. length=%d, offset=%d (layer=%lu, i = %d)",
                                 static_cast<int>(kVersionLength), static_cast<int>(kVersionItem), layer, index));
        return OutcomeOf(Outcome::kVersionNotSupported);
    }
    output.AppendLine(Format(L"Read OK. length=%d, offset=%d (layer=%lu)", static_cast<int>(kVersionLength),
                             static_cast<int>(kVersionItem), layer));
    return VersionOf(buffer, sizeof buffer, output);
}

}  // namespace vandrel
