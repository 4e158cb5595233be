/*
 * Gathers one run's history as it goes. The constructor stamps the local time, the tool's version
 * and the action, and SetDevice adds the device. AddLine collects lines under a mutex so that any
 * thread may add them, and TakeLines hands them out, leaving the record empty.
 */
#include "app/run_record.h"

#include "app/window_title.h"
#include "common/module_path.h"
#include "common/rockchip_ids.h"
#include "driver/present_devices.h"

namespace vandrel {

namespace {

// "1.8.0.0" out of the title's " v1.8.0.0"; empty without version information.
std::wstring ToolVersion() {
    const std::wstring suffix = VersionSuffix(ExecutablePath());
    return suffix.size() > 2 ? suffix.substr(2) : std::wstring();
}

}  // namespace

// A tick count, not a clock time, so the duration that WriteRecord subtracts from it is unaffected
// by clock changes.
RunRecord::RunRecord(const wchar_t* action) : started(::GetTickCount64()) {
    fields.time = LocalTimeIso8601();
    fields.toolVersion = ToolVersion();
    fields.action = action;
}

void RunRecord::SetDevice(uint16_t productId, uint32_t layer) {
    fields.productId = productId;
    fields.deviceInstance = DeviceInstanceAt(kRockchipVendorId, productId, layer);
}

void RunRecord::AddLine(const std::wstring& line) {
    const std::lock_guard<std::mutex> lock(linesGuard_);
    lines_.push_back(line);
}

std::vector<std::wstring> RunRecord::TakeLines() {
    std::vector<std::wstring> taken;
    const std::lock_guard<std::mutex> lock(linesGuard_);
    // The swap under the lock hands the lines over in one step; a line added afterwards starts the
    // next batch rather than being lost.
    taken.swap(lines_);
    return taken;
}

}  // namespace vandrel
