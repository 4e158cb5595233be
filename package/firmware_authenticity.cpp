/*
 * Decides whether a firmware file may be written, judged by the signature file beside it and the
 * machine policy RequireSignedFirmware. CheckSignatureFile comes first: it reads the policy and
 * the signature file, checks the signature against the carried keys and the kind of run, and keeps
 * it in signature_ only when all of them fit. CheckBytes then compares the firmware's size and
 * hash with that signature and writes the verdict line, and FitsTheDevice compares the signature's
 * hardware version with the transmitter's. Each refusal goes through NotGenuine or NotForThisUse,
 * which drop signature_, set historyValue_ to "not valid" and add their line.
 */
#include "package/firmware_authenticity.h"

#include "common/registry.h"
#include "common/text.h"
#include "package/signature_file.h"

namespace vandrel {

namespace {

constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Olvast\\Vandrel";
constexpr wchar_t kRequireSignedFirmware[] = L"RequireSignedFirmware";

// Why a signature file that reads is not valid for this tool.
std::wstring WhyNotValid(SignatureCheck check, const FirmwareSignature& signature) {
    // Only kUnknownKey is told as a missing key; every other failing result is told as a signature
    // that does not match its content.
    if (check == SignatureCheck::kUnknownKey)
        return Format(L"it names the key \"%s\", which this tool does not carry", FromUtf8(signature.keyId).c_str());
    return Format(L"its signature was not made with the key \"%s\" over what it says", FromUtf8(signature.keyId).c_str());
}

// A registry value's type as regedit and reg.exe name it.
std::wstring TypeName(const MachinePolicyValue& value) {
    switch (value.type) {
    case REG_NONE: return L"REG_NONE";
    case REG_SZ: return L"REG_SZ";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_BINARY: return L"REG_BINARY";
    // TypeName is called only when no DWORD was read, so a REG_DWORD that reaches this line is
    // told with its byte count.
    case REG_DWORD: return Format(L"REG_DWORD of %lu bytes", value.bytes);  // a DWORD has 4
    case REG_DWORD_BIG_ENDIAN: return L"REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return L"REG_LINK";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_QWORD: return L"REG_QWORD";
    // A type without a name here is told by its number.
    default: return Format(L"%lu", value.type);
    }
}

// What a valid signature says the file is, after "signed ... ".
std::wstring SignedAs(const FirmwareSignature& signature) {
    switch (signature.kind) {
    case SignedKind::kPackage: return L"as a package";
    case SignedKind::kImage: return Format(L"as an image for V%d", signature.hardwareVersion);
    case SignedKind::kUnsaid: break;
    }
    // kUnsaid, and any value outside the enum, fall through to this text.
    return L"in the first signature format, which does not say what the file is,";
}

}  // namespace

FirmwarePolicy MachineFirmwarePolicy() {
    const MachinePolicyValue value = ReadMachinePolicyValue(kPolicyKey, kRequireSignedFirmware);
    FirmwarePolicy policy;
    switch (value.state) {
    case MachinePolicyValue::State::kAbsent:
        // Only a missing value leaves firmware unsigned-allowed without a DWORD deciding it.
        policy.how = L"Signed firmware is not required on this computer: its policy RequireSignedFirmware is not set.";
        return policy;
    case MachinePolicyValue::State::kUnreadable:
        // There, but not read: an administrator set something, and a policy meant to be on must not be off.
        policy.required = true;
        policy.how = Format(L"Signed firmware is required on this computer: its policy RequireSignedFirmware is there "
                            L"but cannot be read (error %ld).",
                            value.error);
        return policy;
    case MachinePolicyValue::State::kFound: break;
    }
    // A DWORD decides by its value: 0 turns the requirement off, and any other value, such as 2,
    // turns it on.
    if (value.dword) {
        policy.required = *value.dword != 0;
        policy.how = Format(L"Signed firmware is %s on this computer: its policy RequireSignedFirmware is the DWORD %lu.",
                            policy.required ? L"required" : L"not required", *value.dword);
        return policy;
    }
    // A REG_SZ "1" or a QWORD set by hand is meant to turn the policy on; only the DWORD 0 turns it off.
    policy.required = true;
    policy.how = Format(L"Signed firmware is required on this computer: its policy RequireSignedFirmware is a value of "
                        L"type %s, not a DWORD, and any value but the DWORD 0 requires it.",
                        TypeName(value).c_str());
    return policy;
}

Refusal FirmwareAuthenticity::CheckSignatureFile(const std::wstring& firmwarePath, FirmwareRun run,
                                                 MessagePump& pump, DialogOutput& lines) {
    verdictLine_.clear();
    // The firmware path, the signature path and the policy are taken afresh for each firmware.
    firmwarePath_ = firmwarePath;
    signaturePath_ = SignatureFilePath(firmwarePath);
    policy_ = MachineFirmwarePolicy();
    const SignatureFileRead read = ReadSignatureFile(signaturePath_, pump);
    switch (read.state) {
    case SignatureFileRead::State::kAbsent:
        historyValue_ = L"unsigned";
        // Without a signature file only the policy decides: when it is required the refusal
        // carries the policy's line, otherwise the verdict explains why an unsigned file is
        // allowed.
        if (policy_.required) {
            lines.AppendLine(policy_.how);
            return OutcomeWithPath(Outcome::kUnsignedRefused, firmwarePath);
        }
        verdictLine_ = Format(L"The firmware is not signed: there is no signature file %s. %s", signaturePath_.c_str(),
                              policy_.how.c_str());
        return std::nullopt;
    // A stalled signature file is refused with its path and no line here; the history still
    // records it as not valid.
    case SignatureFileRead::State::kStalled:
        historyValue_ = L"not valid";
        return OutcomeWithPath(Outcome::kFileStopped, signaturePath_);
    case SignatureFileRead::State::kUnreadable:
        return NotGenuine(Format(L"it cannot be read (error %lu)", read.error), lines);
    case SignatureFileRead::State::kTooLarge:
        return NotGenuine(Format(L"it is larger than a signature file can be (%I64u bytes)", kMaxSignatureFileBytes),
                          lines);
    case SignatureFileRead::State::kRead: break;
    }
    // Parsing comes before the key check, so a file that is not a signature at all is told as such
    // rather than as a bad key.
    std::optional<FirmwareSignature> signature = ParseFirmwareSignature(read.content);
    if (!signature) return NotGenuine(L"it is not a firmware signature file", lines);
    // CheckSignature is given signer_ to fill; CheckBytes names that signer in the verdict.
    const SignatureCheck check = CheckSignature(*signature, keys_, &signer_);
    if (check != SignatureCheck::kValid) return NotGenuine(WhyNotValid(check, *signature), lines);
    // Told before the file is unpacked or copied: the maker's signature of another kind of file.
    if (Refusal refusal = FitsTheRun(*signature, run, lines)) return refusal;
    // The signature is kept only after both the key and the run fit, so the later checks see only
    // a signature that vouches for this kind of run.
    signature_ = std::move(signature);
    return std::nullopt;
}

Refusal FirmwareAuthenticity::FitsTheRun(const FirmwareSignature& signature, FirmwareRun run, DialogOutput& lines) {
    const std::wstring key = FromUtf8(signature.keyId);
    switch (SignatureFitsRun(signature, run)) {
    case KindFit::kFits: return std::nullopt;
    case KindFit::kSignedAsPackage:
        return NotForThisUse(Format(L"The signature file %s, made with the key \"%s\", signs the file as a package; this "
                                    L"run would write it as an image.",
                                    signaturePath_.c_str(), key.c_str()),
                             OutcomeWithPath(Outcome::kSignedAsPackage, firmwarePath_), lines);
    case KindFit::kSignedAsImage: {
        RunOutcome outcome = OutcomeWithPath(Outcome::kSignedAsImage, firmwarePath_);
        // The refusal carries the version the image was signed for, so it can be named.
        outcome.hardwareVersion = signature.hardwareVersion;
        return NotForThisUse(Format(L"The signature file %s, made with the key \"%s\", signs the file as an image for "
                                    L"V%d; this run would unpack it as a package.",
                                    signaturePath_.c_str(), key.c_str(), signature.hardwareVersion),
                             outcome, lines);
    }
    // A first-format signature used for an image run is refused, because it names no hardware
    // version.
    case KindFit::kUnsaidForImage: break;
    }
    return NotForThisUse(Format(L"The signature file %s, made with the key \"%s\", is of the first format, which says "
                                L"neither what the file is nor which hardware version it is for; this run would write "
                                L"it as an image.",
                                signaturePath_.c_str(), key.c_str()),
                         OutcomeWithPath(Outcome::kSignatureWithoutKind, firmwarePath_), lines);
}

Refusal FirmwareAuthenticity::CheckBytes(FileHash::State state, const std::wstring& sha256, uint64_t size,
                                         DialogOutput& lines) {
    // With no kept signature (an unsigned file the policy allows, or one already refused) there is
    // nothing to compare, and the bytes pass.
    if (!signature_) return std::nullopt;
    // The firmware stopped answering while it was read.
    if (state == FileHash::State::kNotInTime) return OutcomeWithPath(Outcome::kFileStopped, firmwarePath_);
    if (state != FileHash::State::kDone) return NotGenuine(L"the firmware's bytes could not be read to check it", lines);
    // Both the size and the SHA-256 must match what the signature states.
    if (!SignatureFitsFile(*signature_, size, sha256))
        return NotGenuine(Format(L"it was made for another file (%I64u bytes, SHA-256 %s), not for this one (%I64u "
                                 L"bytes, SHA-256 %s)",
                                 signature_->size, signature_->sha256.c_str(), size, sha256.c_str()),
                          lines);
    // historyValue_ becomes the signer's key id only here, once the bytes match.
    historyValue_ = FromUtf8(signer_->id);
    verdictLine_ = Format(L"The firmware is signed by %s (key \"%s\", signed %s) %s and verified. %s",
                          signer_->name.c_str(), historyValue_.c_str(), signature_->signedAt.c_str(),
                          SignedAs(*signature_).c_str(), policy_.how.c_str());
    return std::nullopt;
}

Refusal FirmwareAuthenticity::FitsTheDevice(int hardwareVersion, DialogOutput& lines) {
    // The device passes when no signature is kept or the signature's version fits it.
    if (!signature_ || SignatureFitsHardwareVersion(*signature_, hardwareVersion)) return std::nullopt;
    RunOutcome outcome = OutcomeWithPath(Outcome::kSignedForOtherVersion, firmwarePath_);
    outcome.hardwareVersion = signature_->hardwareVersion;
    outcome.deviceHardwareVersion = hardwareVersion;
    return NotForThisUse(Format(L"The signature file %s signs the file as an image for V%d, and the transmitter is V%d.",
                                signaturePath_.c_str(), signature_->hardwareVersion, hardwareVersion),
                         outcome, lines);
}

Refusal FirmwareAuthenticity::NotGenuine(const std::wstring& why, DialogOutput& lines) {
    historyValue_ = L"not valid";
    // Dropping the signature makes CheckBytes and FitsTheDevice pass through for this firmware.
    signature_.reset();
    lines.AppendLine(Format(L"The signature file %s is not valid: %s.", signaturePath_.c_str(), why.c_str()));
    // The refusal names the signature file, since that is the file found not valid.
    return OutcomeWithPath(Outcome::kFirmwareNotGenuine, signaturePath_);
}

Refusal FirmwareAuthenticity::NotForThisUse(const std::wstring& why, RunOutcome outcome, DialogOutput& lines) {
    // The history's column names a signer only for a signature that vouched for the run.
    historyValue_ = L"not valid";
    signature_.reset();
    // Clearing the verdict keeps an earlier verdict from claiming a signed run.
    verdictLine_.clear();
    lines.AppendLine(why);
    return outcome;
}

}  // namespace vandrel
