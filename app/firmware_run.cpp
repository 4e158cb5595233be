#include "app/firmware_run.h"

#include "app/window_title.h"
#include "common/module_path.h"

namespace vandrel {

namespace {

// "1.8.0.0" out of the title's " v1.8.0.0"; empty without version information.
std::wstring ToolVersion() {
    const std::wstring suffix = VersionSuffix(ExecutablePath());
    return suffix.size() > 2 ? suffix.substr(2) : std::wstring();
}

}  // namespace

FirmwareRun::FirmwareRun(const wchar_t* action) : started(::GetTickCount64()) {
    record.time = LocalTimeIso8601();
    record.toolVersion = ToolVersion();
    record.action = action;
}

}  // namespace vandrel
