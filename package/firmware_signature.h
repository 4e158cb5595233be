// A firmware file's signature from its maker: the signature file NAME.sig beside the file NAME, checked
// against the maker's public keys that the tool carries, with ECDSA P-256 over SHA-256 through CNG.
//
// The signature file is UTF-8 text, one field per line (LF or CRLF), in this order and nothing else:
//   Vandrel firmware signature 1
//   key: <key id>
//   size: <the file's size in bytes, decimal>
//   sha256: <the file's SHA-256, 64 hexadecimal digits>
//   signed: <when it was signed, UTC, 2026-12-13T10:20:30Z>
//   signature: <r and s, 32 bytes each, as 128 hexadecimal digits>
// The signature is over the five lines before it, each ending in one LF whatever the file has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// A signature file larger than this is not one.
constexpr uint64_t kMaxSignatureFileBytes = 4096;

// A maker's public key as the tool carries it.
struct FirmwareKey {
    std::string id;      // as a signature file names it
    std::wstring name;   // as the user is told it: who signed
    std::vector<uint8_t> point;  // X and Y, 32 bytes each
};

// The carried key list's text: for each key, the lines "key: ID", "name: NAME" (UTF-8) and "public: " with
// 128 hexadecimal digits (X and Y); blank lines and lines starting with '#' between keys. Nothing when any
// part of it is malformed: a key list that does not read whole is not trusted in part.
std::optional<std::vector<FirmwareKey>> ParseFirmwareKeys(const std::string& text);

// The keys this executable carries (its IDR_FIRMWARE_KEYS resource), read once; empty when it has none or
// they do not read.
const std::vector<FirmwareKey>& CarriedFirmwareKeys();

struct FirmwareSignature {
    std::string keyId;
    uint64_t size = 0;
    std::wstring sha256;    // lower case
    std::wstring signedAt;  // as written
    std::vector<uint8_t> signature;  // r and s
    std::string signedText;  // the five lines, each ending in LF
};

// The signature file's content; nothing when it is not one (wrong first line, a field missing, out of
// order, repeated or malformed, anything more, too long).
std::optional<FirmwareSignature> ParseFirmwareSignature(const std::string& content);

enum class SignatureCheck {
    kValid,         // made with a carried key over these lines
    kUnknownKey,    // names no key the tool carries
    kNotByTheKey,   // the key is carried, but the signature was not made with it over these lines
};

// Whether signature was made by the key it names among keys; signer (when given) gets that key when valid.
SignatureCheck CheckSignature(const FirmwareSignature& signature, const std::vector<FirmwareKey>& keys,
                              const FirmwareKey** signer = nullptr);

// Whether the signed size and SHA-256 are those of the file (sha256 in either case).
bool SignatureFitsFile(const FirmwareSignature& signature, uint64_t size, const std::wstring& sha256);

}  // namespace vandrel
