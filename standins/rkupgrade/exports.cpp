// The stand-in RKUpgrade.dll: the 24 entry points the tool binds, written from what the tool expects of
// them and backed by the virtual transmitters. Scanning, setting the image, upgrading and reading the
// version item work; every other entry point reports failure. Each call is logged with its arguments.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "standins/rkupgrade/call_log.h"
#include "standins/rkupgrade/flash_write.h"
#include "standins/virtual-transmitter/device_store.h"
#include "upgrade/rk_upgrade_api.h"

using vandrel::DeviceRecord;
using vandrel::Format;
using vandrel::InitializeBlock;
using vandrel::UpgradeOptions;
using namespace vandrel::standin;

namespace {

// The only item number RK_ReadVendorRpmbData answers; a read of any other item is refused.
constexpr DWORD kVersionItem = 103;
// Bytes copied from the device's version array: the caller's buffer must hold at least this many,
// and on success *length is set to exactly this.
constexpr DWORD kVersionLength = 8;

// Process-wide state shared by every entry point and guarded by lock. RK_InitializeW sets
// initialised and RK_Uninitialize clears it; RK_SetFirmwareW stores firmwarePath, which
// RK_UpgradeW later reads.
struct LibraryState {
    std::mutex lock;
    bool initialised = false;
    std::wstring firmwarePath;
    // Its buffer is the array RK_ScanDeviceW hands to the caller, so that pointer stays valid only
    // until the next scan reassigns the vector.
    std::vector<DeviceRecord> records;  // the array of the last scan, owned here
};

// A function-local static is built on its first call, and C++ makes that construction thread-safe,
// so no entry point has to come first.
LibraryState& State() {
    static LibraryState state;
    return state;
}

// The lock is held only for the read, so the result is a snapshot: an RK_Uninitialize on another
// thread can clear the flag right after this returns.
bool IsInitialised() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().initialised;
}

// What the library can see: Rockchip devices served by rockusb, in device-tree order.
std::vector<VirtualDevice> ScannableDevices() {
    // Keeps devices whose vendor id matches and whose bound service equals rockusb, compared
    // case-insensitively in ASCII. A device plugged while that service did not exist has an empty
    // service and is never seen here.
    std::vector<VirtualDevice> devices;
    for (VirtualDevice& device : ListDevices())
        if (device.settings.vendorId == kRockchipVendorId && vandrel::AsciiLower(device.service) == kRockusbService)
            devices.push_back(std::move(device));
    return devices;
}

// Walks the device tree anew on each call and takes the first scannable device at that layer;
// found is left untouched when the result is false.
bool FindByLayer(DWORD layer, VirtualDevice& found) {
    for (VirtualDevice& device : ScannableDevices()) {
        if (device.settings.layer == layer) {
            found = std::move(device);
            return true;
        }
    }
    return false;
}

// Log helpers: a string is shown quoted or as null, and a pointer only as present or absent, never
// as its address or contents.
std::wstring Quoted(const wchar_t* text) { return text ? L"\"" + std::wstring(text) + L"\"" : L"null"; }
const wchar_t* Pointer(const void* p) { return p ? L"ptr" : L"null"; }

// Logs the options structure raw, every byte as two upper-case hex digits in memory order, so
// bytes 01 00 2A become "01002A" whatever the fields mean.
std::wstring OptionsHex(const UpgradeOptions* options) {
    if (!options) return L"null";
    std::wstring hex;
    const auto* bytes = reinterpret_cast<const BYTE*>(options);
    for (size_t i = 0; i < sizeof(UpgradeOptions); ++i) hex += Format(L"%02X", bytes[i]);
    return hex;
}

// Shared tail of every entry point that is not implemented: it logs the call with a fixed note and
// returns FALSE.
BOOL Unsupported(const std::wstring& call) {
    LogCall(call + L" -> 0 (not supported by the stand-in)");
    return FALSE;
}

}  // namespace

extern "C" {

// The call log is configured first so this call is itself logged; a null folder is passed on as an
// empty string. The call never fails, and the block's words are logged ahead of the other
// arguments, e.g. words {1, 2} give "RK_InitializeW(1, 2, 0, ...".
__declspec(dllexport) BOOL __stdcall RK_InitializeW(InitializeBlock block, BOOL logging, const wchar_t* logFolder,
                                                    DWORD reserved1, DWORD reserved2) {
    ConfigureCallLog(logging != FALSE, logFolder ? logFolder : L"");
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().initialised = true;
    }
    std::wstring words;
    for (uint32_t word : block.words) words += Format(L"%lu, ", static_cast<unsigned long>(word));
    LogCall(Format(L"RK_InitializeW(%s%d, %s, %lu, %lu) -> 1", words.c_str(), logging, Quoted(logFolder).c_str(),
                   reserved1, reserved2));
    return TRUE;
}

// Clearing the image path forces a new RK_SetFirmwareW after re-initialising; records is kept, so
// a pointer from an earlier scan stays valid.
__declspec(dllexport) BOOL __stdcall RK_Uninitialize() {
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().initialised = false;
        State().firmwarePath.clear();
    }
    LogCall(L"RK_Uninitialize() -> 1");
    return TRUE;
}

// Returns the number of devices found and points *records at the internal array, or at nullptr
// when there are none. With a null records or before initialisation it returns 0 and leaves
// *records unchanged.
__declspec(dllexport) int __stdcall RK_ScanDeviceW(DeviceRecord** records) {
    if (!records || !IsInitialised()) {
        LogCall(Format(L"RK_ScanDeviceW(%s) -> 0%s", Pointer(records), records ? L" (not initialized)" : L""));
        return 0;
    }
    // The device tree is walked before the lock is taken, so the slow SetupAPI enumeration never
    // holds up other entry points.
    const std::vector<VirtualDevice> devices = ScannableDevices();
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<DeviceRecord>& array = State().records;
    // assign value-initialises every record, so any DeviceRecord field beyond the four copied
    // below reads as zero.
    array.assign(devices.size(), DeviceRecord{});
    for (size_t i = 0; i < devices.size(); ++i) {
        array[i].vendorId = devices[i].settings.vendorId;
        array[i].productId = devices[i].settings.productId;
        array[i].layer = devices[i].settings.layer;
        array[i].mode = devices[i].settings.mode;
    }
    *records = array.empty() ? nullptr : array.data();
    const int count = static_cast<int>(array.size());
    LogCall(Format(L"RK_ScanDeviceW(ptr) -> %d", count));
    return count;
}

// Accepts only when initialised and the path is non-null; the file is not opened here, so a bad
// path shows up only when RK_UpgradeW runs.
__declspec(dllexport) BOOL __stdcall RK_SetFirmwareW(const wchar_t* imagePath, DWORD reserved) {
    bool accepted = false;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        accepted = State().initialised && imagePath;
        if (accepted) State().firmwarePath = imagePath;
    }
    LogCall(Format(L"RK_SetFirmwareW(%s, %lu) -> %d", Quoted(imagePath).c_str(), reserved, accepted));
    return accepted;
}

// State is copied under the lock and the lock released before the write, which blocks for the
// device's upgradeMs, so other calls keep running meanwhile.
__declspec(dllexport) BOOL __stdcall RK_UpgradeW(UpgradeOptions* options, DWORD layer) {
    std::wstring imagePath;
    bool initialised = false;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        initialised = State().initialised;
        imagePath = State().firmwarePath;
    }
    const std::wstring call = Format(L"RK_UpgradeW(%s, %lu)", OptionsHex(options).c_str(), layer);
    LogCall(call + L" started, image " + Quoted(imagePath.c_str()));
    VirtualDevice device;
    // Short-circuit order matters: the image is opened and the device marked as written only after
    // initialisation, non-null options, a set image and a device at layer are all confirmed.
    const bool written = initialised && options && !imagePath.empty() && FindByLayer(layer, device) &&
                         WriteImageIntoDevice(device, imagePath);
    LogCall(Format(L"%s -> %d", call.c_str(), written));
    // A failed write leaves a code of its own for the caller to report, not whatever the log's calls left.
    ::SetLastError(written ? ERROR_SUCCESS : ERROR_WRITE_FAULT);
    return written;
}

// Reads only item kVersionItem at offset 0 into a buffer whose *length is at least 8, from a
// device at layer that is neither set to fail reads nor interrupted. On success eight bytes are
// copied and *length becomes 8, e.g. 16 turns into 8; on failure buffer and *length are untouched.
__declspec(dllexport) BOOL __stdcall RK_ReadVendorRpmbData(DWORD item, DWORD offset, BYTE* buffer, DWORD* length,
                                                           DWORD layer) {
    // The log text is built before the read so it shows the length the caller passed in, not the 8
    // written back.
    const std::wstring call = Format(L"RK_ReadVendorRpmbData(%lu, %lu, %s, %s, %lu)", item, offset, Pointer(buffer),
                                     length ? std::to_wstring(*length).c_str() : L"null", layer);
    VirtualDevice device;
    const bool read = IsInitialised() && item == kVersionItem && offset == 0 && buffer && length &&
                      *length >= kVersionLength && FindByLayer(layer, device) && !device.settings.failRead &&
                      !device.interrupted;  // no firmware to answer from
    if (read) {
        std::memcpy(buffer, device.settings.version, kVersionLength);
        *length = kVersionLength;
    }
    LogCall(Format(L"%s -> %d", call.c_str(), read));
    return read;
}

// These entry points exist only so that the binding finds them: each logs its arguments and fails.
__declspec(dllexport) BOOL __stdcall RK_WaitDevice(DWORD timeoutMs) {
    return Unsupported(Format(L"RK_WaitDevice(%lu)", timeoutMs));
}
__declspec(dllexport) BOOL __stdcall RKD_DownloadBoot_W(DWORD layer, const wchar_t* loaderPath) {
    return Unsupported(Format(L"RKD_DownloadBoot_W(%lu, %s)", layer, Quoted(loaderPath).c_str()));
}
__declspec(dllexport) BOOL __stdcall RKD_WriteLBA_W(DWORD layer, DWORD sector, const wchar_t* filePath) {
    return Unsupported(Format(L"RKD_WriteLBA_W(%lu, %lu, %s)", layer, sector, Quoted(filePath).c_str()));
}
__declspec(dllexport) BOOL __stdcall RKD_ReadLBA_W(DWORD layer, DWORD sector, DWORD count, const wchar_t* filePath) {
    return Unsupported(Format(L"RKD_ReadLBA_W(%lu, %lu, %lu, %s)", layer, sector, count, Quoted(filePath).c_str()));
}
__declspec(dllexport) BOOL __stdcall RK_EraseFlash(DWORD layer) {
    return Unsupported(Format(L"RK_EraseFlash(%lu)", layer));
}
__declspec(dllexport) BOOL __stdcall RK_ReadCustomData(DWORD offset, BYTE* buffer, DWORD* length, DWORD layer) {
    return Unsupported(Format(L"RK_ReadCustomData(%lu, %s, %s, %lu)", offset, Pointer(buffer), Pointer(length), layer));
}
__declspec(dllexport) BOOL __stdcall RK_WriteCustomData(DWORD offset, const BYTE* buffer, DWORD length, DWORD layer) {
    return Unsupported(Format(L"RK_WriteCustomData(%lu, %s, %lu, %lu)", offset, Pointer(buffer), length, layer));
}

// The macros stamp out the eight item entry points with matching signatures; L"" joined to the
// stringised name makes it part of the wide format, so RK_ReadSN logs as "RK_ReadSN(ptr, null,
// 1)".
#define VANDREL_READ_ITEM(name)                                                                 \
    __declspec(dllexport) BOOL __stdcall name(BYTE* buffer, DWORD* length, DWORD layer) {      \
        return Unsupported(Format(L"" #name "(%s, %s, %lu)", Pointer(buffer), Pointer(length), layer)); \
    }
// The write variant logs the length by value, since it is passed in rather than through a pointer.
#define VANDREL_WRITE_ITEM(name)                                                                 \
    __declspec(dllexport) BOOL __stdcall name(const BYTE* buffer, DWORD length, DWORD layer) {  \
        return Unsupported(Format(L"" #name "(%s, %lu, %lu)", Pointer(buffer), length, layer)); \
    }
// Each line expands to one exported __stdcall function that logs and returns FALSE.
VANDREL_READ_ITEM(RK_ReadSN)
VANDREL_WRITE_ITEM(RK_WriteSN)
VANDREL_READ_ITEM(RK_ReadMAC)
VANDREL_WRITE_ITEM(RK_WriteMAC)
VANDREL_READ_ITEM(RK_ReadBT)
VANDREL_WRITE_ITEM(RK_WriteBT)
VANDREL_READ_ITEM(RK_ReadWifi)
VANDREL_WRITE_ITEM(RK_WriteWifi)
#undef VANDREL_READ_ITEM
#undef VANDREL_WRITE_ITEM

__declspec(dllexport) BOOL __stdcall RK_ClearAllInfo(DWORD layer) {
    // Fails after logging the layer; no device is touched.
    return Unsupported(Format(L"RK_ClearAllInfo(%lu)", layer));
}
// Fails after logging the layer; no device is touched.
__declspec(dllexport) BOOL __stdcall RK_ResetRockusb(DWORD layer) {
    return Unsupported(Format(L"RK_ResetRockusb(%lu)", layer));
}
// The key is logged only as present or absent, never its text.
__declspec(dllexport) BOOL __stdcall RK_UnlockDeviceW(DWORD layer, const wchar_t* key) {
    return Unsupported(Format(L"RK_UnlockDeviceW(%lu, %s)", layer, Pointer(key)));
}

}  // extern "C"

// Every entry point of the tool's list is exported, with exactly the type the binding calls it through.
namespace vandrel::rk {
// Each entry of the list becomes a constexpr pointer of the binding's declared type, initialised
// with the exported function, so a signature that drifts from the binding fails to compile;
// [[maybe_unused]] keeps the otherwise unread constants from raising warnings.
#define VANDREL_RK_ENTRY(type, name) [[maybe_unused]] constexpr type k_##name = &::name;
#include "upgrade/rk_entry_points.inc"
#undef VANDREL_RK_ENTRY
}  // namespace vandrel::rk
