/*
 * Maps each DriverStatus through one table row to the dialog's device buttons and its two hint
 * controls. ApplyDriverStatus also appends the status line and selects it;
 * ShowDeviceStatusControls sets only the controls; ApplyInitialDriverStatus skips the two
 * driverless statuses. A status outside the table changes nothing.
 */
#include "app/device_status_view.h"

#include "app/run_state.h"
#include "driver/status_report.h"
#include "resources/resource.h"

namespace vandrel {

namespace {

// Keep leaves a hint's visibility as it already is.
enum class Hint { Keep, Show, Hide };

struct StatusView {
    bool buttonsEnabled;
    Hint connectHint;  // " Please connect the transmitter."
    Hint driverHint;   // "Please install USB drivers"
};

// Indexed by the DriverStatus value.
constexpr StatusView kViews[] = {
    {false, Hint::Keep, Hint::Keep},  // NoDriverNoDevice
    {false, Hint::Keep, Hint::Keep},  // DeviceWithoutDriver
    {false, Hint::Show, Hint::Hide},  // DriverWithoutDevice
    {false, Hint::Hide, Hint::Show},  // DeviceNotBound
    {true, Hint::Hide, Hint::Hide},   // Ready
};

const StatusView* ViewOf(DriverStatus status) {
    const int index = static_cast<int>(status);
    // Bounds-checked against the table's row count: with five rows, index 5 or a negative value
    // gives null.
    return index >= 0 && index < static_cast<int>(sizeof kViews / sizeof kViews[0]) ? &kViews[index] : nullptr;
}

void SetHint(HWND dialog, int id, Hint hint) {
    if (hint != Hint::Keep) ::ShowWindow(::GetDlgItem(dialog, id), hint == Hint::Show ? SW_SHOW : SW_HIDE);
}

void SetButtonsAndHints(HWND dialog, const StatusView& view, bool busy) {
    // While busy only the buttons are left alone; the hints still follow the status.
    if (!busy) EnableGroup(dialog, kDeviceButtons, view.buttonsEnabled);
    SetHint(dialog, IDC_CONNECT_HINT, view.connectHint);
    SetHint(dialog, IDC_DRIVER_HINT, view.driverHint);
}

}  // namespace

void ApplyDriverStatus(HWND dialog, DriverStatus status, bool busy, DialogOutput& lines) {
    const StatusView* view = ViewOf(status);
    if (!view) return;
    SetButtonsAndHints(dialog, *view, busy);
    lines.AppendLine(StatusLine(status));
    const HWND list = ::GetDlgItem(dialog, IDC_MESSAGE_LIST);
    // The line just appended is the list's last, at index count - 1.
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
}

void ShowDeviceStatusControls(HWND dialog, DriverStatus status) {
    const StatusView* view = ViewOf(status);
    if (view) SetButtonsAndHints(dialog, *view, false);
}

void ApplyInitialDriverStatus(HWND dialog, DriverStatus status) {
    // Skipping these leaves even the buttons as the dialog created them.
    if (status == DriverStatus::NoDriverNoDevice || status == DriverStatus::DeviceWithoutDriver) return;
    ShowDeviceStatusControls(dialog, status);
}

}  // namespace vandrel
