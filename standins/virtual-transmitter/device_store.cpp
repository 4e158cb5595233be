/*
 * Keeps the virtual transmitters as device nodes built through SetupAPI: PlugDevice creates and
 * registers a node with USB hardware ids, a location string carrying its layer and, when the
 * service exists, the rockusb binding, then writes its settings and a fresh token into the node's
 * device key. ListDevices walks the present nodes and reads those values back. OpenPluggedKey
 * reopens a node by instance id and refuses it once the token differs; IsStillPlugged, BeginWrite,
 * EndWrite and RecordWrite all go through it. A WriteBegun value marks a write in progress:
 * RecordWrite replaces it with WrittenSize and WrittenSha256, EndWrite just removes it, and a
 * reader that still finds it reports the device interrupted.
 */
#include "standins/virtual-transmitter/device_store.h"

#include <setupapi.h>
#include <cfgmgr32.h>
#include <shlobj.h>

#include <algorithm>

#include "common/text.h"
#include "common/unique_handle.h"

namespace vandrel::standin {

namespace {

// DICD_GENERATE_ID turns this name into ROOT\VIRTUAL_TRANSMITTER\nnnn: the mark of our devices.
constexpr wchar_t kDeviceName[] = L"VIRTUAL_TRANSMITTER";
// Compared against an upper-cased prefix; the id must be longer than the prefix, so the bare
// prefix alone is not taken for a device.
constexpr wchar_t kInstancePrefix[] = L"ROOT\\VIRTUAL_TRANSMITTER\\";
// GUID_DEVCLASS_USB, {36FC9E60-C465-11CF-8056-444553540000}.
constexpr GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Sets error to the step and its Win32 code, e.g. "DIF_REMOVE failed (error 5)", and returns an
// empty string so that PlugDevice can return it directly as its failure value.
std::wstring Failed(std::wstring& error, const wchar_t* what, DWORD code) {
    error = Format(L"%s failed (error %lu)", what, code);
    return {};
}

bool IsVirtualInstance(const std::wstring& instanceId) {
    const size_t length = wcslen(kInstancePrefix);
    return instanceId.size() > length && AsciiUpper(instanceId.substr(0, length)) == kInstancePrefix;
}

// An empty id on failure, which IsVirtualInstance then rejects, so ListDevices skips the node.
std::wstring InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& data) {
    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    if (!::SetupDiGetDeviceInstanceIdW(set, &data, id, MAX_DEVICE_ID_LEN, nullptr)) return {};
    return id;
}

// The size handed over leaves out one wchar_t, so the zero-filled buffer keeps a terminator even
// when the property fills it completely.
std::wstring ServiceOf(HDEVINFO set, SP_DEVINFO_DATA& data) {
    wchar_t service[256] = {};
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_SERVICE, nullptr,
                                             reinterpret_cast<BYTE*>(service), sizeof service - sizeof(wchar_t),
                                             nullptr))
        return {};
    return service;
}

// The device's own key (DIREG_DEV); SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE.
UniqueRegKey OpenDeviceKey(HDEVINFO set, SP_DEVINFO_DATA& data, REGSAM access) {
    // Converted to a null key so that callers can test it like any other UniqueRegKey.
    HKEY key = ::SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, access);
    return UniqueRegKey(key == INVALID_HANDLE_VALUE ? nullptr : key);
}

// A missing value, one of another type or any query error yields fallback.
DWORD ReadDword(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

// Same terminator reserve as ServiceOf; a value of another type, or one too long for the buffer,
// yields an empty string.
std::wstring ReadString(HKEY key, const wchar_t* name) {
    wchar_t text[256] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

// Always writes a four-byte REG_DWORD; a bool argument is stored as 0 or 1.
bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// The byte count includes the terminating zero, as REG_SZ data expects.
bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Stops at the first failing write, and Token comes last, so a reader that finds the token also
// finds every setting written before it.
bool WriteSettings(HKEY key, const DeviceSettings& s, const std::wstring& token) {
    return SetDword(key, L"VendorId", s.vendorId) && SetDword(key, L"ProductId", s.productId) &&
           SetDword(key, L"Mode", s.mode) && SetDword(key, L"Layer", s.layer) &&
           ::RegSetValueExW(key, L"VersionData", 0, REG_BINARY, s.version, sizeof s.version) == ERROR_SUCCESS &&
           SetDword(key, L"UpgradeMs", s.upgradeMs) && SetDword(key, L"FailUpgrade", s.failUpgrade) &&
           SetDword(key, L"FailRead", s.failRead) && SetString(key, L"Token", token);
}

// Missing values read as zero. The written image is reported only when no write is pending and
// WrittenSize is a REG_QWORD; otherwise writtenSize is 0 and the hash empty.
void ReadSettings(HKEY key, VirtualDevice& device) {
    DeviceSettings& s = device.settings;
    s.vendorId = static_cast<uint16_t>(ReadDword(key, L"VendorId", 0));
    s.productId = static_cast<uint16_t>(ReadDword(key, L"ProductId", 0));
    s.mode = ReadDword(key, L"Mode", 0);
    s.layer = ReadDword(key, L"Layer", 0);
    // size goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD size = sizeof s.version;
    // A VersionData longer than eight bytes fails with ERROR_MORE_DATA, and the version is then
    // zeroed rather than truncated.
    if (::RegQueryValueExW(key, L"VersionData", nullptr, nullptr, s.version, &size) != ERROR_SUCCESS)
        std::fill(std::begin(s.version), std::end(s.version), 0);
    s.upgradeMs = ReadDword(key, L"UpgradeMs", 0);
    s.failUpgrade = ReadDword(key, L"FailUpgrade", 0) != 0;
    s.failRead = ReadDword(key, L"FailRead", 0) != 0;
    device.token = ReadString(key, L"Token");
    device.interrupted = ReadDword(key, L"WriteBegun", 0) != 0;
    ULONGLONG written = 0;
    DWORD writtenSize = sizeof written;
    DWORD type = 0;
    // What an interrupted write left is no image: the size and SHA-256 kept describe the erased one.
    device.written = !device.interrupted &&
                     ::RegQueryValueExW(key, L"WrittenSize", nullptr, &type, reinterpret_cast<BYTE*>(&written),
                                        &writtenSize) == ERROR_SUCCESS &&
                     type == REG_QWORD;
    device.writtenSize = device.written ? written : 0;
    device.writtenSha256 = device.written ? ReadString(key, L"WrittenSha256") : std::wstring();
}

// "USB\VID_vvvv&PID_pppp&REV_0100" and "USB\VID_vvvv&PID_pppp" as a multi-string.
std::wstring HardwareIds(const DeviceSettings& s) {
    // For vendor 0x1234 and product 0x5678 this gives "USB\VID_1234&PID_5678&REV_0100", a NUL,
    // "USB\VID_1234&PID_5678" and two NULs, the second of which ends the multi-string.
    const std::wstring base = Format(L"USB\\VID_%04X&PID_%04X", s.vendorId, s.productId);
    return base + L"&REV_0100" + std::wstring(1, L'\0') + base + std::wstring(2, L'\0');
}

// The settings and a fresh token; readers skip a node until its token is there.
bool StoreSettings(HDEVINFO set, SP_DEVINFO_DATA& data, const DeviceSettings& settings) {
    // Creates the node's device key, or opens it when it exists; this works only once the node is
    // registered.
    HKEY rawKey = ::SetupDiCreateDevRegKeyW(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (rawKey == INVALID_HANDLE_VALUE) return false;
    UniqueRegKey key(rawKey);
    // An empty token counts as a failure, since readers treat a node with no token as one that is
    // still being plugged.
    const std::wstring token = NewNameDigits();
    return !token.empty() && WriteSettings(key.get(), settings, token);
}

// One above the highest layer among the present virtual devices: layers 1 and 4 give 5, and no
// devices give 1. Layers of other devices in the tree are not considered.
uint32_t FreshLayer() {
    uint32_t highest = 0;
    for (const VirtualDevice& device : ListDevices()) highest = std::max(highest, device.settings.layer);
    return highest + 1;
}

// Opens our node by instance id in a set of its own; the key must still carry the plug's token.
UniqueRegKey OpenPluggedKey(const VirtualDevice& device, REGSAM access, UniqueDevInfo& set) {
    // The set belongs to the caller and is replaced on each call, so it stays open for as long as
    // the caller holds it.
    set.reset(::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set) return UniqueRegKey();
    SP_DEVINFO_DATA data{sizeof data};
    if (!::SetupDiOpenDeviceInfoW(set.get(), device.instanceId.c_str(), nullptr, 0, &data)) return UniqueRegKey();
    UniqueRegKey key = OpenDeviceKey(set.get(), data, access);
    // A different token means that the instance id now names a later plug, so the device this
    // caller holds is treated as gone.
    if (!key || ReadString(key.get(), L"Token") != device.token) return UniqueRegKey();
    return key;
}

}  // namespace

// Asks only for connect and query-status rights; any failure, including denied access, reads as
// the service not existing.
bool ServiceExists(const wchar_t* name) {
    UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    UniqueService service(::OpenServiceW(manager.get(), name, SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

// %04u pads to four digits: layer 3 gives "Port_#0003.Hub_#0001", and layers above 9999 keep all
// their digits.
std::wstring LocationOfLayer(uint32_t layer) { return Format(L"Port_#%04u.Hub_#0001", layer); }

std::wstring PlugDevice(DeviceSettings settings, std::wstring& error) {
    // Zero means that a fresh layer is wanted; any other value is used as given, even if a present
    // device already has it.
    if (settings.layer == 0) settings.layer = FreshLayer();
    UniqueDevInfo set(::SetupDiCreateDeviceInfoList(&kUsbClass, nullptr));
    if (!set) return Failed(error, L"SetupDiCreateDeviceInfoList", ::GetLastError());
    SP_DEVINFO_DATA data{sizeof data};
    // DICD_GENERATE_ID lets the system add the numeric instance suffix to kDeviceName under ROOT.
    if (!::SetupDiCreateDeviceInfoW(set.get(), kDeviceName, &kUsbClass, L"Virtual transmitter", nullptr,
                                    DICD_GENERATE_ID, &data))
        return Failed(error, L"SetupDiCreateDeviceInfoW", ::GetLastError());

    // The byte count covers the whole string, including both closing NULs.
    const std::wstring ids = HardwareIds(settings);
    if (!::SetupDiSetDeviceRegistryPropertyW(set.get(), &data, SPDRP_HARDWAREID,
                                             reinterpret_cast<const BYTE*>(ids.data()),
                                             static_cast<DWORD>(ids.size() * sizeof(wchar_t))))
        return Failed(error, L"Setting the hardware ids", ::GetLastError());
    // Where the device sits, as the system tells a USB device's port on its hub: the library's layer
    // is this port's number.
    const std::wstring location = LocationOfLayer(settings.layer);
    // The byte count includes the terminating zero.
    if (!::SetupDiSetDeviceRegistryPropertyW(set.get(), &data, SPDRP_LOCATION_INFORMATION,
                                             reinterpret_cast<const BYTE*>(location.c_str()),
                                             static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t))))
        return Failed(error, L"Setting the location", ::GetLastError());
    // Plug and Play binds an arriving device to a driver that is there; a later driver needs a replug.
    if (ServiceExists(kRockusbService) &&
        !::SetupDiSetDeviceRegistryPropertyW(set.get(), &data, SPDRP_SERVICE,
                                             reinterpret_cast<const BYTE*>(kRockusbService),
                                             sizeof kRockusbService))
        return Failed(error, L"Binding to rockusb", ::GetLastError());

    // The node's own key exists only once the node is registered; until then it is a phantom.
    if (!::SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.get(), &data))
        return Failed(error, L"DIF_REGISTERDEVICE", ::GetLastError());
    // The error code is read before DIF_REMOVE runs, since that call can overwrite the thread's
    // last error.
    if (!StoreSettings(set.get(), data, settings)) {
        const DWORD code = ::GetLastError();
        ::SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &data);  // no half-made device stays behind
        return Failed(error, L"Storing the device settings", code);
    }
    const std::wstring instanceId = InstanceIdOf(set.get(), data);
    if (instanceId.empty()) return Failed(error, L"SetupDiGetDeviceInstanceIdW", ::GetLastError());
    ::DeleteFileW(FlashPathOf(instanceId).c_str());  // an earlier device of the same id left no trace
    return instanceId;
}

// Nodes outside the prefix are refused, so no other device is ever removed. The flash file is
// deleted only after the node is gone, and a failure to delete it is not reported.
bool UnplugDevice(const std::wstring& instanceId, std::wstring& error) {
    if (!IsVirtualInstance(instanceId)) {
        error = L"not a virtual transmitter: " + instanceId;
        return false;
    }
    UniqueDevInfo set(::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set) {
        Failed(error, L"SetupDiCreateDeviceInfoList", ::GetLastError());
        return false;
    }
    SP_DEVINFO_DATA data{sizeof data};
    if (!::SetupDiOpenDeviceInfoW(set.get(), instanceId.c_str(), nullptr, 0, &data)) {
        error = L"no such device: " + instanceId;
        return false;
    }
    if (!::SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &data)) {
        Failed(error, L"DIF_REMOVE", ::GetLastError());
        return false;
    }
    ::DeleteFileW(FlashPathOf(instanceId).c_str());
    return true;
}

std::vector<VirtualDevice> ListDevices() {
    std::vector<VirtualDevice> devices;
    // DIGCF_PRESENT limits the walk to nodes in the tree now; every class is included, and the
    // instance-id prefix does the filtering.
    UniqueDevInfo set(::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!set) return devices;
    SP_DEVINFO_DATA data{sizeof data};
    // Enumeration ends when SetupDiEnumDeviceInfo fails past the last index; data is reused on
    // each pass.
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.get(), index, &data); ++index) {
        VirtualDevice device;
        device.instanceId = InstanceIdOf(set.get(), data);
        if (!IsVirtualInstance(device.instanceId)) continue;
        UniqueRegKey key = OpenDeviceKey(set.get(), data, KEY_READ);
        if (!key) continue;  // still being plugged or unplugged
        ReadSettings(key.get(), device);
        // A node without a token is still being plugged, so it is left out until StoreSettings
        // finishes.
        if (device.token.empty()) continue;
        device.service = ServiceOf(set.get(), data);
        devices.push_back(std::move(device));
    }
    return devices;
}

// True only while the same instance id exists and its key still holds this plug's token.
bool IsStillPlugged(const VirtualDevice& device) {
    UniqueDevInfo set;
    return static_cast<bool>(OpenPluggedKey(device, KEY_READ, set));
}

// False when the device is gone or the value cannot be set; the caller must then not go on to
// write.
bool BeginWrite(const VirtualDevice& device) {
    UniqueDevInfo set;
    UniqueRegKey key = OpenPluggedKey(device, KEY_READ | KEY_SET_VALUE, set);
    return key && SetDword(key.get(), L"WriteBegun", 1);
}

// Does nothing when the device is gone, since its key and the mark went with it.
void EndWrite(const VirtualDevice& device) {
    UniqueDevInfo set;
    if (UniqueRegKey key = OpenPluggedKey(device, KEY_READ | KEY_SET_VALUE, set))
        ::RegDeleteValueW(key.get(), L"WriteBegun");
}

// WriteBegun is removed only after both the size and the hash are stored, so a failure between
// them leaves the device interrupted instead of describing a half-recorded image.
bool RecordWrite(const VirtualDevice& device, uint64_t size, const std::wstring& sha256) {
    UniqueDevInfo set;
    UniqueRegKey key = OpenPluggedKey(device, KEY_READ | KEY_SET_VALUE, set);
    const ULONGLONG value = size;
    if (!key ||
        ::RegSetValueExW(key.get(), L"WrittenSize", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) != ERROR_SUCCESS ||
        !SetString(key.get(), L"WrittenSha256", sha256))
        return false;
    ::RegDeleteValueW(key.get(), L"WriteBegun");
    return true;
}

// Empty when the common application data folder cannot be resolved. Every character that is not
// alphanumeric becomes '_', so ROOT\VIRTUAL_TRANSMITTER\0000 maps to
// ROOT_VIRTUAL_TRANSMITTER_0000.flash.
std::wstring FlashPathOf(const std::wstring& instanceId) {
    wchar_t common[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  common)))
        return {};
    const std::wstring folder = std::wstring(common) + L"\\VirtualTransmitter\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);  // usually there already
    std::wstring name = instanceId;
    for (wchar_t& c : name)
        if (!iswalnum(c)) c = L'_';
    return folder + name + L".flash";
}

}  // namespace vandrel::standin
