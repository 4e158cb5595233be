// Whether the firmware a run would write is its maker's: its signature file judged before the firmware
// is unpacked or copied, then the signed size and SHA-256 against the very bytes that go on. A firmware
// without a signature file goes on as before, unless the machine's policy requires signed firmware.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dialog_output.h"
#include "common/file_hash.h"
#include "common/message_pump.h"
#include "common/run_outcome.h"
#include "package/firmware_signature.h"

namespace vandrel {

// HKLM\SOFTWARE\Policies\Olvast\Vandrel, DWORD RequireSignedFirmware: any value but 0 refuses unsigned
// firmware. Only administrators can set it.
bool MachineRequiresSignedFirmware();

class FirmwareAuthenticity {
public:
    explicit FirmwareAuthenticity(const std::vector<FirmwareKey>& keys = CarriedFirmwareKeys()) : keys_(keys) {}

    // Reads and judges firmwarePath's signature file: a refusal when it is there and not valid (or cannot
    // be read), or when there is none and the machine requires signed firmware; lines are told why.
    Refusal CheckSignatureFile(const std::wstring& firmwarePath, MessagePump& pump, DialogOutput& lines);
    // Whether a valid signature was found: the firmware's bytes must then be hashed before the write.
    bool IsSigned() const { return signature_.has_value(); }
    // The firmware's hash, once it is read: the signed size and SHA-256 must be those of its bytes.
    Refusal CheckBytes(FileHash::State state, const std::wstring& sha256, uint64_t size, DialogOutput& lines);
    // The line that tells the verdict on a firmware that goes on: signed by whom and verified, or not
    // signed. Refusals tell their own lines as they happen.
    const std::wstring& VerdictLine() const { return verdictLine_; }
    // What the history's signature column says: the signer's key id, "unsigned", "not valid", or empty
    // when no signature file was looked at.
    const std::wstring& HistoryValue() const { return historyValue_; }

private:
    Refusal NotGenuine(const std::wstring& why, DialogOutput& lines);

    const std::vector<FirmwareKey>& keys_;
    std::wstring firmwarePath_;
    std::wstring signaturePath_;
    std::optional<FirmwareSignature> signature_;
    const FirmwareKey* signer_ = nullptr;
    std::wstring historyValue_;
    std::wstring verdictLine_;
};

}  // namespace vandrel
