// A firmware file's signature from its maker: the signature file NAME.sig beside the file NAME, checked
// against the maker's public keys that the tool carries, with ECDSA P-256 over SHA-256 through CNG.
//
// The signature file is UTF-8 text, one field per line (LF or CRLF), in this order and nothing else:
//   Vandrel firmware signature 2
//   key: <key id>
//   kind: <what the file is: "package", or "image V<n>" for an image for hardware version n>
//   size: <the file's size in bytes, decimal>
//   sha256: <the file's SHA-256, 64 hexadecimal digits>
//   signed: <when it was signed, UTC, 2026-12-13T10:20:30Z>
//   signature: <r and s, 32 bytes each, as 128 hexadecimal digits>
// The signature is over the six lines before it, each ending in one LF whatever the file has. The kind is
// exactly "package" or "image V" followed by the hardware version in decimal (0 to 99, no leading zero):
// what the maker vouches the file is, so that a package cannot be written as an image nor an image into a
// transmitter of another version. The file's name is signed nowhere: distributors rename files, and a
// renamed file keeps its signature.
//
// The first format, "Vandrel firmware signature 1" with the same lines but the kind (signed over its five
// lines), is still read: as a signature that does not say what the file is, which the run accepts for a
// package only (package/firmware_authenticity.h).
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

// What a signature says the file is.
enum class SignedKind {
    kUnsaid,   // the first format: it does not say
    kPackage,  // a firmware package (.bin, .7z)
    kImage,    // a single image (.img) for one hardware version
};

// The highest hardware version a signature can name.
constexpr int kMaxSignedHardwareVersion = 99;

struct FirmwareSignature {
    int format = 2;  // 1: the first format, without a kind
    std::string keyId;
    SignedKind kind = SignedKind::kUnsaid;
    int hardwareVersion = 0;  // an image's (kind kImage)
    uint64_t size = 0;
    std::wstring sha256;    // lower case
    std::wstring signedAt;  // as written
    std::vector<uint8_t> signature;  // r and s
    std::string signedText;  // the lines before the signature, each ending in LF
};

// The signature file's content, of either format; nothing when it is not one (wrong first line, a field
// missing, out of order, repeated or malformed, a kind line in the first format, anything more, too long).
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

// What a run writes, decided by the firmware file's extension: the kind its signature must vouch for.
enum class FirmwareRun {
    kPackage,      // .bin or .7z: unpacked, and the image for the device chosen from it
    kPickedImage,  // .img: written as it is
};

enum class KindFit {
    kFits,              // a package's signature for a package run (also of the first format), an image's for a picked image
    kSignedAsPackage,   // a package's signature on a picked image
    kSignedAsImage,     // an image's signature on a package run
    kUnsaidForImage,    // a first-format signature, which says nothing of what the file is, on a picked image
};

// Whether what the signature says the file is fits what the run writes. An image's hardware version is
// judged against the device apart (SignatureFitsHardwareVersion), once the device is known.
KindFit SignatureFitsRun(const FirmwareSignature& signature, FirmwareRun run);

// Whether a signature lets its file be written into a device of hardwareVersion: an image's only into its
// own version; a package's (the image is chosen from it for the device) into any.
bool SignatureFitsHardwareVersion(const FirmwareSignature& signature, int hardwareVersion);

}  // namespace vandrel
