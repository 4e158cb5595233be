// The status display on a window with the dialog's controls: buttons, hints, the "[Status]" line and its
// selection for every status, the silent first showing, and the busy rule.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/device_status_view.h"
#include "app/run_state.h"
#include "resources/resource.h"
#include "tests/support/status_window.h"

namespace vandrel::test {
namespace {

// Kept means the status leaves the hint's visibility as Prepare set it; Shown and Hidden mean the
// status forces it on or off whatever it was before.
enum class Hint { Kept, Shown, Hidden };

// One row per DriverStatus: whether every device button ends enabled, what happens to each hint,
// and the exact line the status appends to the message list.
struct Case {
    DriverStatus status;
    bool buttonsEnabled;
    Hint connectHint;  // IDC_CONNECT_HINT
    Hint driverHint;   // IDC_DRIVER_HINT
    const wchar_t* line;
};

// Only Ready enables the buttons, and the first two statuses leave both hints untouched, so their
// effect can only be seen by starting from both on and off states.
const Case kCases[] = {
    {DriverStatus::NoDriverNoDevice, false, Hint::Kept, Hint::Kept,
     L"[Status] RockUSB driver is not installed, and no device is detected."},
    {DriverStatus::DeviceWithoutDriver, false, Hint::Kept, Hint::Kept,
     L"[Status] Rockchip device detected, but the RockUSB driver is not installed."},
    {DriverStatus::DriverWithoutDevice, false, Hint::Shown, Hint::Hidden,
     L"[Status] RockUSB driver is installed, but no device is currently connected."},
    {DriverStatus::DeviceNotBound, false, Hint::Hidden, Hint::Shown,
     L"[Status] RockUSB driver is installed and a device is present, but it is not bound to 'rockusb'."},
    {DriverStatus::Ready, true, Hint::Hidden, Hint::Hidden, L"[Status] RockUSB is correctly bound. Ready."},
};

// Turns a row's Hint into the visibility to expect: Kept with before false gives false, while
// Shown gives true and Hidden false whatever before was.
bool Expected(Hint hint, bool before) { return hint == Hint::Kept ? before : hint == Hint::Shown; }

// Puts buttons and hints into a known state: all on, or all off.
void Prepare(StatusWindow& window, bool on) {
    // Buttons are set through EnableWindow and hints through ShowWindow, so the tests can read
    // both back from the real controls.
    for (int id : kDeviceButtons) ::EnableWindow(window.item(id), on);
    for (int id : {IDC_CONNECT_HINT, IDC_DRIVER_HINT}) ::ShowWindow(window.item(id), on ? SW_SHOW : SW_HIDE);
}

void ExpectDeviceButtons(StatusWindow& window, bool enabled) {
    for (int id : kDeviceButtons) EXPECT_EQ(enabled, window.Enabled(id)) << "control " << id;
}

// Each case runs with every control first on and then first off, which tells a hint the status
// kept apart from one it forced to the same value.
TEST(StatusDisplay, EachStatusSetsButtonsHintsAndAddsItsSelectedLine) {
    for (const Case& c : kCases) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(c.status) << ", before " << before);
            StatusWindow window;
            ::SendMessageW(window.item(IDC_MESSAGE_LIST), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"[Driver] earlier line"));
            Prepare(window, before);

            // The third argument false is the not-busy case; the busy case is checked in the next
            // test.
            ApplyDriverStatus(window.get(), c.status, false, window);

            ExpectDeviceButtons(window, c.buttonsEnabled);
            EXPECT_EQ(Expected(c.connectHint, before), window.Visible(IDC_CONNECT_HINT));
            EXPECT_EQ(Expected(c.driverHint, before), window.Visible(IDC_DRIVER_HINT));
            // The earlier line must survive: the status line is appended after it, not put in its
            // place.
            EXPECT_EQ((std::vector<std::wstring>{L"[Driver] earlier line", c.line}), window.Lines());
            // Index 1 is the appended line, so the list's selection moves to the line just added.
            EXPECT_EQ(1, window.Selection());
        }
    }
}

// While busy, the buttons must keep whatever enablement they had, so each case is tried with them
// on and with them off.
TEST(StatusDisplay, WhileBusyTheButtonsStayAsTheyAreButHintsAndLineChange) {
    for (const Case& c : kCases) {
        for (bool buttonsOn : {true, false}) {
            SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(c.status) << ", buttons " << buttonsOn);
            StatusWindow window;
            // Hints start shown and buttons are set apart from them afterwards, which is why the
            // hint checks below pass true as before.
            Prepare(window, true);
            for (int id : kDeviceButtons) ::EnableWindow(window.item(id), buttonsOn);

            ApplyDriverStatus(window.get(), c.status, true, window);

            ExpectDeviceButtons(window, buttonsOn);
            EXPECT_EQ(Expected(c.connectHint, true), window.Visible(IDC_CONNECT_HINT));
            EXPECT_EQ(Expected(c.driverHint, true), window.Visible(IDC_DRIVER_HINT));
            EXPECT_EQ(std::vector<std::wstring>{c.line}, window.Lines());
        }
    }
}

// Repeating a status does not merge identical lines; four calls give four lines, and the selection
// sits on index 3, the last one.
TEST(StatusDisplay, RepeatedStatusAddsIdenticalLinesAndSelectsTheLast) {
    StatusWindow window;
    ApplyDriverStatus(window.get(), DriverStatus::Ready, false, window);
    ApplyDriverStatus(window.get(), DriverStatus::Ready, false, window);
    ApplyDriverStatus(window.get(), DriverStatus::DriverWithoutDevice, false, window);
    ApplyDriverStatus(window.get(), DriverStatus::DriverWithoutDevice, false, window);
    const std::wstring ready = L"[Status] RockUSB is correctly bound. Ready.";
    const std::wstring waiting = L"[Status] RockUSB driver is installed, but no device is currently connected.";
    EXPECT_EQ((std::vector<std::wstring>{ready, ready, waiting, waiting}), window.Lines());
    EXPECT_EQ(3, window.Selection());
}

// The first showing uses ApplyInitialDriverStatus, which must set controls without writing to the
// message list.
TEST(StatusDisplay, FirstShowingSetsControlsForTwoThreeAndFourOnlyAndWritesNoLine) {
    for (const Case& c : kCases) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(c.status) << ", before " << before);
            StatusWindow window;
            Prepare(window, before);

            ApplyInitialDriverStatus(window.get(), c.status);

            // For these two statuses the first showing leaves the buttons exactly as they were;
            // the other three set them from the table.
            const bool silent = c.status == DriverStatus::NoDriverNoDevice ||
                                c.status == DriverStatus::DeviceWithoutDriver;
            ExpectDeviceButtons(window, silent ? before : c.buttonsEnabled);
            EXPECT_EQ(Expected(c.connectHint, before), window.Visible(IDC_CONNECT_HINT));
            EXPECT_EQ(Expected(c.driverHint, before), window.Visible(IDC_DRIVER_HINT));
            // The list starts empty here, so empty afterwards means no line was written at all.
            EXPECT_TRUE(window.Lines().empty());
        }
    }
}

}  // namespace
}  // namespace vandrel::test
