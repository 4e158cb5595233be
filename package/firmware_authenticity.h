// Whether the firmware a run would write is its maker's: its signature file judged before the firmware
// is unpacked or copied, then the signed size and SHA-256 against the very bytes that go on, and what the
// signature says the file is against what the run does with it (a package, or an image for the device's
// hardware version). A firmware without a signature file goes on as before, unless the machine's policy
// requires signed firmware.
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

// The machine's policy for signed firmware as it was read, with one sentence that says how.
struct FirmwarePolicy {
    bool required = false;
    std::wstring how;
};

// HKLM\SOFTWARE\Policies\Olvast\Vandrel, RequireSignedFirmware: no key or no value, or the DWORD 0, lets
// unsigned firmware be written; any other DWORD, a value of any other type (a REG_SZ "1" is a common
// slip) and a key or value that is there but cannot be read require signed firmware. Only administrators
// can set it.
FirmwarePolicy MachineFirmwarePolicy();

class FirmwareAuthenticity {
public:
    explicit FirmwareAuthenticity(const std::vector<FirmwareKey>& keys = CarriedFirmwareKeys()) : keys_(keys) {}

    // Reads and judges firmwarePath's signature file for a run that writes it as run says: a refusal when
    // it is there and not valid (or cannot be read), when it signs another kind of file than the run
    // writes, or when there is none and the machine requires signed firmware; lines are told why.
    Refusal CheckSignatureFile(const std::wstring& firmwarePath, FirmwareRun run, MessagePump& pump,
                               DialogOutput& lines);
    // Whether a valid signature was found: the firmware's bytes must then be hashed before the write.
    bool IsSigned() const { return signature_.has_value(); }
    // Whether the machine's policy, as read for this run, requires signed firmware: the bytes are then
    // checked before anything parses them.
    bool PolicyRequiresSignatures() const { return policy_.required; }
    // The firmware's hash, once it is read: the signed size and SHA-256 must be those of its bytes.
    Refusal CheckBytes(FileHash::State state, const std::wstring& sha256, uint64_t size, DialogOutput& lines);
    // The device about to get the firmware, by its hardware version: a signed image goes into a device of
    // the version it is signed for and no other. Asked wherever the run learns its device: at the
    // preparation when it found one, and again by the worker for the device it writes.
    Refusal FitsTheDevice(int hardwareVersion, DialogOutput& lines);
    // The line that tells the verdict on a firmware that goes on: signed by whom, as what, and verified, or
    // not signed; and how the machine's policy was read. Refusals tell their own lines as they happen.
    const std::wstring& VerdictLine() const { return verdictLine_; }
    // What the history's signature column says: the signer's key id, "unsigned", "not valid", or empty
    // when no signature file was looked at.
    const std::wstring& HistoryValue() const { return historyValue_; }

private:
    Refusal NotGenuine(const std::wstring& why, DialogOutput& lines);
    // A valid signature that does not vouch for the file as the run would use it: told in a line, and
    // the run refused with outcome.
    Refusal NotForThisUse(const std::wstring& why, RunOutcome outcome, DialogOutput& lines);
    Refusal FitsTheRun(const FirmwareSignature& signature, FirmwareRun run, DialogOutput& lines);

    const std::vector<FirmwareKey>& keys_;
    std::wstring firmwarePath_;
    std::wstring signaturePath_;
    std::optional<FirmwareSignature> signature_;
    const FirmwareKey* signer_ = nullptr;
    FirmwarePolicy policy_;
    std::wstring historyValue_;
    std::wstring verdictLine_;
};

}  // namespace vandrel
