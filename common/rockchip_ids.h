// The USB vendor id of the transmitters: the driver status, the history and the virtual transmitters
// all name devices by it.
#pragma once

#include <cstdint>

namespace vandrel {

constexpr uint16_t kRockchipVendorId = 0x2207;

}  // namespace vandrel
