/*
 * Walks the system's list of present devices through SetupAPI. AnyPresentDevice opens the set of
 * every present device of every class and hands each entry to a callback until one answers true.
 * ReadStringProperty reads one string property into a zero-padded buffer. VisitDevicesOf combines
 * the two to pick out the devices whose hardware ids contain a vendor and product fragment, and
 * DeviceInstanceAt collects their instance ids and chooses the one at the requested port.
 */
#include "driver/present_devices.h"

#include <shlwapi.h>

#include "common/text.h"
#include "common/unique_handle.h"

namespace vandrel {

namespace {

// MAX_DEVICE_ID_LEN (cfgmgr32.h) and its terminator.
constexpr DWORD kInstanceIdChars = 201;

// Longer than any location a hub reports.
constexpr DWORD kLocationBytes = 512;

// The present devices with a hardware id that contains "VID_vvvv&PID_pppp" (letter case aside), each
// with its instance id, in the system's order.
void VisitDevicesOf(uint16_t vendorId, uint16_t productId,
                    const std::function<void(HDEVINFO, SP_DEVINFO_DATA&, const std::wstring&)>& visit) {
    // The fragment has four uppercase hex digits each: vendor 0x2207 with product 0x320a gives
    // "VID_2207&PID_320A", and StrStrIW below compares it without regard to case.
    const std::wstring fragment = Format(L"VID_%04X&PID_%04X", vendorId, productId);
    std::vector<wchar_t> ids;
    AnyPresentDevice([&](HDEVINFO set, SP_DEVINFO_DATA& device) {
        if (!ReadStringProperty(set, device, SPDRP_HARDWAREID, kHardwareIdBytes, ids)) return false;
        // The hardware-id property is a run of zero-terminated strings closed by an empty one; the
        // two spare zeros from ReadStringProperty end this walk even when the stored list lacks
        // its terminators.
        for (const wchar_t* id = ids.data(); *id != L'\0'; id += ::lstrlenW(id) + 1) {
            if (!::StrStrIW(id, fragment.c_str())) continue;
            wchar_t instance[kInstanceIdChars] = {};
            if (::SetupDiGetDeviceInstanceIdW(set, &device, instance, kInstanceIdChars, nullptr))
                visit(set, device, instance);
            // Only the first matching id counts, so a device is visited at most once even when
            // several of its ids match.
            break;
        }
        // False keeps AnyPresentDevice going through every device.
        return false;
    });
}

}  // namespace

bool ReadStringProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, DWORD bytes,
                        std::vector<wchar_t>& buffer) {
    // For 512 bytes this gives 258 characters; the read may fill only the first 256, so the last
    // two stay zero.
    buffer.assign(bytes / sizeof(wchar_t) + 2, L'\0');
    return ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                               reinterpret_cast<BYTE*>(buffer.data()), bytes, nullptr) != FALSE;
}

bool AnyPresentDevice(const std::function<bool(HDEVINFO, SP_DEVINFO_DATA&)>& visit) {
    UniqueDevInfo set(::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!set) return false;
    // cbSize must hold the structure's size before SetupDiEnumDeviceInfo accepts it.
    SP_DEVINFO_DATA device{sizeof device};
    // The walk ends when SetupDiEnumDeviceInfo fails, which it does past the last index.
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.get(), index, &device); ++index)
        if (visit(set.get(), device)) return true;
    return false;
}

std::wstring DeviceInstanceAt(uint16_t vendorId, uint16_t productId, uint32_t layer) {
    // Layer 3 gives "Port_#0003.", the prefix of a location such as "Port_#0003.Hub_#0001".
    const std::wstring port = Format(L"Port_#%04u.", layer);
    std::vector<std::wstring> candidates;
    std::wstring atLayer;
    std::vector<wchar_t> location;
    VisitDevicesOf(vendorId, productId, [&](HDEVINFO set, SP_DEVINFO_DATA& device, const std::wstring& instance) {
        candidates.push_back(instance);
        // Only the first device found at the port is kept; just the port's length is compared,
        // without regard to case.
        if (atLayer.empty() && ReadStringProperty(set, device, SPDRP_LOCATION_INFORMATION, kLocationBytes, location) &&
            ::StrCmpNIW(location.data(), port.c_str(), static_cast<int>(port.size())) == 0)
            atLayer = instance;
    });
    if (!atLayer.empty()) return atLayer;
    // With no device at the port, a single candidate is still an unambiguous answer.
    if (candidates.size() == 1) return candidates.front();
    std::wstring named;
    // Candidates A and B give "one of: A; B"; no candidates give an empty string.
    for (const std::wstring& instance : candidates) named += (named.empty() ? L"one of: " : L"; ") + instance;
    return named;
}

}  // namespace vandrel
