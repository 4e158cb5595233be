// The unpacking as the tests look at it: true when unpacked, else false with the refusal told on output
// as the dialog tells it (its line where it has one, then its box).
#pragma once

#include "package/package_unpacking.h"
#include "common/run_outcome.h"

namespace vandrel::test {

inline bool UnpackAndTell(const std::wstring& firmwarePath, const RunFolder& folder, DialogOutput& output,
                          std::vector<PackageEntry>* listing = nullptr, MessagePump& pump = NoPump()) {
    const Refusal refusal = UnpackPackage(firmwarePath, folder, output, listing, pump);
    if (refusal) TellOutcome(*refusal, output);
    return !refusal;
}

}  // namespace vandrel::test
