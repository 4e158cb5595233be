// What the main dialog is doing, and with it what the user can do: the one table that answers both.
#pragma once

#include <windows.h>

#include "resources/resource.h"

namespace vandrel {

// The dialog's controls by the rule that governs them, named once: the state table, the status view
// and the tests take them from here, so a new control joins its group in one place.
// The run controls: Select last, so that once it can be clicked everything else is in place.
inline constexpr int kRunControls[] = {IDC_FIRMWARE_PATH, IDC_OPEN, IDC_SELECT};
// The device buttons: enabled when the state lets them and a device is ready for them.
inline constexpr int kDeviceButtons[] = {IDC_START_WRITING, IDC_CONFIRM_VERSION};

// Enables or greys every control of a group.
template <size_t N>
void EnableGroup(HWND dialog, const int (&group)[N], bool enabled) {
    for (int id : group) ::EnableWindow(::GetDlgItem(dialog, id), enabled);
}

enum class RunState {
    Starting,        // its initialisation: the driver is pre-installed, the library bound
    Idle,            // waiting for the user
    Preparing,       // Start Writing on the dialog's thread: workspace, unpacking, image, secure copy
    Writing,         // the worker writes the device and cleans up
    ReadingVersion,  // Confirming FW version
    Closing,         // the close sequence
};

// What a state lets the user do; the window shows exactly that.
struct StateRules {
    bool runControls;    // Select and the firmware path: a run can be prepared, the path changed
    bool deviceButtons;  // Start Writing and Confirming FW version, when a device is ready for them
    bool mayClose;       // a close request, Escape, the close box
    bool maySessionEnd;  // a logoff or shutdown (else the shutdown-block reason is shown)
    LPCWSTR cursor;      // over the window; null for the ordinary arrow
};

StateRules RulesOf(RunState state);

}  // namespace vandrel
