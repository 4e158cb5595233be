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
    if (check == SignatureCheck::kUnknownKey)
        return Format(L"it names the key \"%s\", which this tool does not carry", FromUtf8(signature.keyId).c_str());
    return Format(L"its signature was not made with the key \"%s\" over what it says", FromUtf8(signature.keyId).c_str());
}

}  // namespace

bool MachineRequiresSignedFirmware() { return MachinePolicyDword(kPolicyKey, kRequireSignedFirmware).value_or(0) != 0; }

Refusal FirmwareAuthenticity::CheckSignatureFile(const std::wstring& firmwarePath, MessagePump& pump,
                                                 DialogOutput& lines) {
    verdictLine_.clear();
    firmwarePath_ = firmwarePath;
    signaturePath_ = SignatureFilePath(firmwarePath);
    const SignatureFileRead read = ReadSignatureFile(signaturePath_, pump);
    switch (read.state) {
    case SignatureFileRead::State::kAbsent:
        historyValue_ = L"unsigned";
        if (MachineRequiresSignedFirmware()) return OutcomeWithPath(Outcome::kUnsignedRefused, firmwarePath);
        verdictLine_ = Format(L"The firmware is not signed: there is no signature file %s.", signaturePath_.c_str());
        return std::nullopt;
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
    std::optional<FirmwareSignature> signature = ParseFirmwareSignature(read.content);
    if (!signature) return NotGenuine(L"it is not a firmware signature file", lines);
    const SignatureCheck check = CheckSignature(*signature, keys_, &signer_);
    if (check != SignatureCheck::kValid) return NotGenuine(WhyNotValid(check, *signature), lines);
    signature_ = std::move(signature);
    return std::nullopt;
}

Refusal FirmwareAuthenticity::CheckBytes(FileHash::State state, const std::wstring& sha256, uint64_t size,
                                         DialogOutput& lines) {
    if (!signature_) return std::nullopt;
    // The firmware stopped answering while it was read.
    if (state == FileHash::State::kNotInTime) return OutcomeWithPath(Outcome::kFileStopped, firmwarePath_);
    if (state != FileHash::State::kDone) return NotGenuine(L"the firmware's bytes could not be read to check it", lines);
    if (!SignatureFitsFile(*signature_, size, sha256))
        return NotGenuine(Format(L"it was made for another file (%I64u bytes, SHA-256 %s), not for this one (%I64u "
                                 L"bytes, SHA-256 %s)",
                                 signature_->size, signature_->sha256.c_str(), size, sha256.c_str()),
                          lines);
    historyValue_ = FromUtf8(signer_->id);
    verdictLine_ = Format(L"The firmware is signed by %s (key \"%s\", signed %s) and verified.", signer_->name.c_str(),
                          historyValue_.c_str(), signature_->signedAt.c_str());
    return std::nullopt;
}

Refusal FirmwareAuthenticity::NotGenuine(const std::wstring& why, DialogOutput& lines) {
    historyValue_ = L"not valid";
    signature_.reset();
    lines.AppendLine(Format(L"The signature file %s is not valid: %s.", signaturePath_.c_str(), why.c_str()));
    return OutcomeWithPath(Outcome::kFirmwareNotGenuine, signaturePath_);
}

}  // namespace vandrel
