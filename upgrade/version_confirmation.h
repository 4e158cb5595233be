// "Confirming FW version": reads the version item of the connected transmitter and shows it.
#pragma once

#include <cstdint>

#include "common/dialog_output.h"
#include "common/run_outcome.h"
#include "upgrade/upgrade_library.h"

namespace vandrel {

// The device a version read went to.
struct ReadDevice {
    uint16_t productId = 0;
    uint32_t layer = 0;
};

// Scans, reads 8 bytes of vendor data item 103 from the device a write would go to (else the first
// device) and appends the steps and a hex dump to the message list on output; the outcome is the version
// or why there is none. binding may be null. The device it read from goes into read (when given);
// untouched when no device was read.
RunOutcome ConfirmFirmwareVersion(UpgradeLibrary* binding, DialogOutput& output, ReadDevice* read = nullptr);

}  // namespace vandrel
