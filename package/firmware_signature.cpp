#include "package/firmware_signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <string_view>

#include "common/sha256.h"
#include "common/system_library.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "resources/resource.h"
#include "secure_files/carried_file.h"

namespace vandrel {

namespace {

constexpr std::string_view kFirstLine = "Vandrel firmware signature 2";
constexpr std::string_view kFirstFormatFirstLine = "Vandrel firmware signature 1";
constexpr std::string_view kImageKindPrefix = "image V";
constexpr size_t kCoordinateBytes = 32;
constexpr size_t kPointBytes = 2 * kCoordinateBytes;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kSha256Bytes = 32;
constexpr size_t kMaxKeyIdLength = 64;

// ---- Text ----

int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Exactly 2 * bytes hexadecimal digits (either case), decoded.
template <class Text>
bool DecodeHex(const Text& hex, size_t bytes, std::vector<uint8_t>& decoded) {
    if (hex.size() != 2 * bytes) return false;
    decoded.assign(bytes, 0);
    for (size_t i = 0; i < bytes; ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        decoded[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// The lines of text, split at each LF with a CR just before it dropped; the last line may lack its LF.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The value of the line "NAME: VALUE"; false when the line is another field or the value is empty.
bool FieldValue(std::string_view line, std::string_view name, std::string_view& value) {
    if (line.size() <= name.size() + 2 || line.substr(0, name.size()) != name ||
        line.substr(name.size(), 2) != ": ")
        return false;
    value = line.substr(name.size() + 2);
    return true;
}

// Key ids are short and plain, so that one cannot pass for another in a message or a log.
bool IsKeyId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxKeyIdLength && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

// Decimal digits only, without a leading zero (but "0"), within uint64_t.
bool ParseSize(std::string_view text, uint64_t& size) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

// The number in text[at, at + digits), all decimal digits; -1 otherwise.
int DigitsAt(std::string_view text, size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// YYYY-MM-DDTHH:MM:SSZ, a real day and time of day.
bool IsUtcTime(std::string_view text) {
    constexpr std::string_view kPattern = "0000-00-00T00:00:00Z";
    if (text.size() != kPattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] != '0' && text[i] != kPattern[i]) return false;
    }
    const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
    const int hour = DigitsAt(text, 11, 2), minute = DigitsAt(text, 14, 2), second = DigitsAt(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// ASCII text widened as it is (the caller has checked it is ASCII).
std::wstring WidenAscii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// A key's name as the user is told it: valid UTF-8 without control characters; empty otherwise.
std::wstring KeyName(std::string_view utf8) {
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring name(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), name.data(),
                          length);
    const bool control = std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || c == 0x7f; });
    return control ? std::wstring() : name;
}

// "package", or "image V" and a hardware version (decimal, no leading zero, at most kMaxSignedHardwareVersion).
bool ParseKind(std::string_view text, SignedKind& kind, int& hardwareVersion) {
    if (text == "package") {
        kind = SignedKind::kPackage;
        hardwareVersion = 0;
        return true;
    }
    if (text.substr(0, kImageKindPrefix.size()) != kImageKindPrefix) return false;
    const std::string_view digits = text.substr(kImageKindPrefix.size());
    uint64_t version = 0;
    if (digits.size() > 2 || !ParseSize(digits, version) || version > kMaxSignedHardwareVersion) return false;
    kind = SignedKind::kImage;
    hardwareVersion = static_cast<int>(version);
    return true;
}

// ---- CNG ----

template <class Function>
Function Cng(const char* name) {
    return SystemFunction<Function>(L"bcrypt.dll", name);
}

struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type algorithm) noexcept {
        static const auto close = Cng<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider");
        if (close) close(algorithm, 0);
    }
};
struct KeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type key) noexcept {
        static const auto destroy = Cng<decltype(&::BCryptDestroyKey)>("BCryptDestroyKey");
        if (destroy) destroy(key);
    }
};
using UniqueAlgorithm = Unique<AlgorithmTraits>;
using UniqueKey = Unique<KeyTraits>;

std::vector<uint8_t> Sha256Bytes(const std::string& text) {
    Sha256 hash;
    std::vector<uint8_t> digest;
    if (!hash.Update(text.data(), text.size()) || !DecodeHex(hash.FinishHex(), kSha256Bytes, digest)) return {};
    return digest;
}

// The public key point (X and Y) imported as an ECDSA P-256 key; empty when CNG refuses it.
UniqueKey ImportPublicKey(BCRYPT_ALG_HANDLE algorithm, const std::vector<uint8_t>& point) {
    static const auto import = Cng<decltype(&::BCryptImportKeyPair)>("BCryptImportKeyPair");
    if (!import || point.size() != kPointBytes) return UniqueKey();
    std::vector<uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB));
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = kCoordinateBytes;
    std::copy_n(reinterpret_cast<const uint8_t*>(&header), sizeof header, blob.begin());
    blob.insert(blob.end(), point.begin(), point.end());
    UniqueKey key;
    if (!BCRYPT_SUCCESS(import(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(), blob.data(),
                               static_cast<ULONG>(blob.size()), 0)))
        return UniqueKey();
    return key;
}

// Whether signature (r and s) was made over text's SHA-256 with the private half of point. False also when
// CNG cannot check it: a signature that cannot be checked is not taken as made.
bool VerifiedBy(const std::vector<uint8_t>& point, const std::string& text, const std::vector<uint8_t>& signature) {
    static const auto open = Cng<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
    static const auto verify = Cng<decltype(&::BCryptVerifySignature)>("BCryptVerifySignature");
    if (!open || !verify || signature.size() != kSignatureBytes) return false;
    std::vector<uint8_t> digest = Sha256Bytes(text);
    if (digest.empty()) return false;
    UniqueAlgorithm algorithm;
    if (!BCRYPT_SUCCESS(open(algorithm.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) return false;
    const UniqueKey key = ImportPublicKey(algorithm.get(), point);
    if (!key) return false;
    std::vector<uint8_t> rs = signature;
    return BCRYPT_SUCCESS(verify(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), rs.data(),
                                 static_cast<ULONG>(rs.size()), 0));
}

std::vector<FirmwareKey> ReadCarriedKeys() {
    ResourceBytes bytes;
    if (!LoadRcData(::GetModuleHandleW(nullptr), IDR_FIRMWARE_KEYS, bytes)) return {};
    const std::string text(static_cast<const char*>(bytes.data), bytes.size);
    return ParseFirmwareKeys(text).value_or(std::vector<FirmwareKey>());
}

}  // namespace

std::optional<std::vector<FirmwareKey>> ParseFirmwareKeys(const std::string& text) {
    const std::vector<std::string_view> lines = Lines(text);
    std::vector<FirmwareKey> keys;
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].empty() || lines[i][0] == '#') {
            ++i;
            continue;
        }
        std::string_view id, name, point;
        if (i + 3 > lines.size() || !FieldValue(lines[i], "key", id) || !FieldValue(lines[i + 1], "name", name) ||
            !FieldValue(lines[i + 2], "public", point))
            return std::nullopt;
        FirmwareKey key;
        key.id = std::string(id);
        key.name = KeyName(name);
        if (!IsKeyId(id) || key.name.empty() || !DecodeHex(point, kPointBytes, key.point)) return std::nullopt;
        // Two keys of one id would leave it to the order which one a signature is checked against.
        if (std::any_of(keys.begin(), keys.end(), [&](const FirmwareKey& other) { return other.id == key.id; }))
            return std::nullopt;
        keys.push_back(std::move(key));
        i += 3;
    }
    return keys;
}

const std::vector<FirmwareKey>& CarriedFirmwareKeys() {
    static const std::vector<FirmwareKey> keys = ReadCarriedKeys();
    return keys;
}

std::optional<FirmwareSignature> ParseFirmwareSignature(const std::string& content) {
    if (content.size() > kMaxSignatureFileBytes) return std::nullopt;
    const std::vector<std::string_view> lines = Lines(content);
    FirmwareSignature parsed;
    // The first format has no kind line: its fields stand one line higher.
    if (!lines.empty() && lines[0] == kFirstFormatFirstLine) {
        parsed.format = 1;
    } else if (lines.empty() || lines[0] != kFirstLine) {
        return std::nullopt;
    }
    const size_t kindLines = parsed.format == 1 ? 0 : 1;
    if (lines.size() != 6 + kindLines) return std::nullopt;
    std::string_view key, kind, size, sha256, signedAt, signature;
    if (!FieldValue(lines[1], "key", key) || (kindLines && !FieldValue(lines[2], "kind", kind)) ||
        !FieldValue(lines[2 + kindLines], "size", size) || !FieldValue(lines[3 + kindLines], "sha256", sha256) ||
        !FieldValue(lines[4 + kindLines], "signed", signedAt) ||
        !FieldValue(lines[5 + kindLines], "signature", signature))
        return std::nullopt;
    std::vector<uint8_t> digest;
    if (!IsKeyId(key) || (kindLines && !ParseKind(kind, parsed.kind, parsed.hardwareVersion)) ||
        !ParseSize(size, parsed.size) || !DecodeHex(sha256, kSha256Bytes, digest) || !IsUtcTime(signedAt) ||
        !DecodeHex(signature, kSignatureBytes, parsed.signature))
        return std::nullopt;
    parsed.keyId = std::string(key);
    parsed.sha256 = AsciiLower(WidenAscii(sha256));
    parsed.signedAt = WidenAscii(signedAt);
    // As signed: each line before the signature with one LF, whatever line ends the file came with.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        parsed.signedText.append(lines[i]);
        parsed.signedText += '\n';
    }
    return parsed;
}

SignatureCheck CheckSignature(const FirmwareSignature& signature, const std::vector<FirmwareKey>& keys,
                              const FirmwareKey** signer) {
    if (signer) *signer = nullptr;
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const FirmwareKey& carried) { return carried.id == signature.keyId; });
    if (key == keys.end()) return SignatureCheck::kUnknownKey;
    if (!VerifiedBy(key->point, signature.signedText, signature.signature)) return SignatureCheck::kNotByTheKey;
    if (signer) *signer = &*key;
    return SignatureCheck::kValid;
}

bool SignatureFitsFile(const FirmwareSignature& signature, uint64_t size, const std::wstring& sha256) {
    return size == signature.size && sha256.size() == 2 * kSha256Bytes && AsciiLower(sha256) == signature.sha256;
}

KindFit SignatureFitsRun(const FirmwareSignature& signature, FirmwareRun run) {
    switch (signature.kind) {
    case SignedKind::kPackage: return run == FirmwareRun::kPackage ? KindFit::kFits : KindFit::kSignedAsPackage;
    case SignedKind::kImage: return run == FirmwareRun::kPickedImage ? KindFit::kFits : KindFit::kSignedAsImage;
    case SignedKind::kUnsaid: break;
    }
    // A package's bytes that are no package of the maker's password fail to unpack, and the image is then
    // chosen from it for the device: a signature that does not say what it signed is safe for a package
    // alone. A picked image is written as it is, into whatever transmitter is there.
    return run == FirmwareRun::kPackage ? KindFit::kFits : KindFit::kUnsaidForImage;
}

bool SignatureFitsHardwareVersion(const FirmwareSignature& signature, int hardwareVersion) {
    return signature.kind != SignedKind::kImage || signature.hardwareVersion == hardwareVersion;
}

}  // namespace vandrel
