/*
 * Makes firmware signature files. The signed lines name the key, an optional kind, the size, the
 * SHA-256 and the UTC time. An ECDSA P-256 signature over their SHA-256 is then appended in hex.
 * Every CNG function is looked up in bcrypt.dll at run time, so a missing export becomes a failure
 * status. Keys are made lazily once per process and kept until exit. Failures give empty text or
 * false.
 */
#include "tests/support/firmware_signing.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/sha256.h"
#include "common/system_library.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/support/temp_dir.h"

namespace vandrel::test {

namespace {

// The key of tests/package/keys/test-signing-key.pem, for tests only: it is public by being in the
// repository, and only development builds carry its public half.
constexpr char kTestKeyX[] = "aaba7933a485ab147d79968b315dec9d50de2074a4e1a3725f3e62b7d0c7d97b";
constexpr char kTestKeyY[] = "7277615339f629d37bb3fa6efff0a40a36c433e35f284dabd5b9730801bb9694";
constexpr char kTestKeyD[] = "5627e4cba098d355ce2874e4f860f02cb5f70e2bf40e1dac426f76d05119fef8";

// Finds a bcrypt.dll export as a typed function pointer; null when the export is absent.
template <class Function>
Function Cng(const char* name) {
    return SystemFunction<Function>(L"bcrypt.dll", name);
}

// The named CNG function called with arguments; a failure status when bcrypt.dll lacks it.
template <class Function, class... Arguments>
NTSTATUS CallCng(const char* name, Arguments... arguments) {
    const auto function = Cng<Function>(name);
    return function ? function(arguments...) : static_cast<NTSTATUS>(0xC0000139L);  // STATUS_ENTRYPOINT_NOT_FOUND
}

// Traits for Unique that give the handle type, its empty value and how it is closed. Closing is
// skipped when the close function cannot be found.
struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type h) noexcept {
        if (const auto close = Cng<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider"))
            close(h, 0);
    }
};
struct KeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type h) noexcept {
        if (const auto destroy = Cng<decltype(&::BCryptDestroyKey)>("BCryptDestroyKey")) destroy(h);
    }
};

// Turns each pair of hex digits into one byte, so "0aff" gives {0x0a, 0xff}. Works on narrow or
// wide text.
template <class Text>
std::vector<UCHAR> HexBytes(const Text& hex) {
    std::vector<UCHAR> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const char pair[3] = {static_cast<char>(hex[i]), static_cast<char>(hex[i + 1]), 0};
        bytes.push_back(static_cast<UCHAR>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

// A signing key with the provider it came from (the key is destroyed first).
struct SigningKey {
    Unique<AlgorithmTraits> algorithm;
    Unique<KeyTraits> key;
};

// On failure the algorithm handle stays empty, and callers check it before going on.
SigningKey OpenProvider() {
    SigningKey signing;
    CallCng<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider", signing.algorithm.put(),
                                                      BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0ul);
    return signing;
}

SigningKey ImportTestKey() {
    SigningKey signing = OpenProvider();
    if (!signing.algorithm) return signing;
    // The CNG private blob is this header (magic and a key length of 32) followed by X, Y and d of
    // 32 bytes each: 8 + 96 = 104 bytes.
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
    std::vector<UCHAR> blob(reinterpret_cast<UCHAR*>(&header), reinterpret_cast<UCHAR*>(&header) + sizeof header);
    for (const char* part : {kTestKeyX, kTestKeyY, kTestKeyD}) {
        const std::vector<UCHAR> bytes = HexBytes(std::string(part));
        blob.insert(blob.end(), bytes.begin(), bytes.end());
    }
    // A failed import leaves key empty, which SignatureHex treats as unable to sign.
    CallCng<decltype(&::BCryptImportKeyPair)>("BCryptImportKeyPair", signing.algorithm.get(), nullptr,
                                              BCRYPT_ECCPRIVATE_BLOB, signing.key.put(), blob.data(),
                                              static_cast<ULONG>(blob.size()), 0ul);
    return signing;
}

// A fresh 256-bit pair, kept only when both generating and finalizing succeed.
SigningKey MakeUnknownKey() {
    SigningKey signing = OpenProvider();
    if (!signing.algorithm) return signing;
    Unique<KeyTraits> made;
    if (BCRYPT_SUCCESS(CallCng<decltype(&::BCryptGenerateKeyPair)>("BCryptGenerateKeyPair", signing.algorithm.get(),
                                                                    made.put(), 256ul, 0ul)) &&
        BCRYPT_SUCCESS(CallCng<decltype(&::BCryptFinalizeKeyPair)>("BCryptFinalizeKeyPair", made.get(), 0ul)))
        signing.key = std::move(made);
    return signing;
}

// Each made once per process, when first asked for.
BCRYPT_KEY_HANDLE KeyOf(TestSigner signer) {
    if (signer == TestSigner::kTestKey) {
        // Function-local statics are set up once even under racing threads and live until exit, so
        // the returned handle stays valid.
        static const SigningKey testKey = ImportTestKey();
        return testKey.key.get();
    }
    static const SigningKey unknownKey = MakeUnknownKey();
    return unknownKey.key.get();
}

std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// UTC as YYYY-MM-DDTHH:MM:SSZ, zero-padded, to the second.
std::string UtcNow() {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    return Narrow(Format(L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                         now.wMinute, now.wSecond));
}

}  // namespace

const char* SignerKeyId(TestSigner signer) {
    return signer == TestSigner::kTestKey ? "vandrel-test-key" : "vandrel-unknown-key";
}

std::string SignedLines(uint64_t size, const std::wstring& sha256, SignedAs as, TestSigner signer) {
    std::string kind;
    // Only the second format has a kind line: AsImage(3) gives "kind: image V3", and kUnsaid gives
    // none.
    if (as.kind == SignedKind::kPackage) kind = "kind: package\n";
    if (as.kind == SignedKind::kImage) kind = "kind: image V" + std::to_string(as.hardwareVersion) + "\n";
    const char* firstLine =
        as.kind == SignedKind::kUnsaid ? "Vandrel firmware signature 1\n" : "Vandrel firmware signature 2\n";
    // The signature covers exactly these bytes, so line order and LF endings are part of what is
    // signed.
    return std::string(firstLine) + "key: " + SignerKeyId(signer) + "\n" + kind + "size: " + std::to_string(size) +
           "\n" + "sha256: " + Narrow(sha256) + "\n" + "signed: " + UtcNow() + "\n";
}

std::string SignatureHex(const std::string& text, TestSigner signer) {
    const BCRYPT_KEY_HANDLE key = KeyOf(signer);
    Sha256 hash;
    // The SHA-256 of text is signed, not text itself: the hex digest is turned back into its 32
    // bytes.
    if (!key || !hash.Update(text.data(), text.size())) return {};
    std::vector<UCHAR> digest = HexBytes(hash.FinishHex());
    UCHAR signature[64] = {};
    ULONG written = 0;
    // r and s are 32 bytes each, so anything but exactly 64 bytes written counts as failure.
    if (digest.size() != 32 ||
        !BCRYPT_SUCCESS(CallCng<decltype(&::BCryptSignHash)>("BCryptSignHash", key, nullptr, digest.data(),
                                                             static_cast<ULONG>(digest.size()), signature,
                                                             static_cast<ULONG>(sizeof signature), &written, 0ul)) ||
        written != sizeof signature)
        return {};
    std::wstring hex;
    for (UCHAR byte : signature) hex += Format(L"%02x", byte);
    return Narrow(hex);
}

std::string SignatureFileText(uint64_t size, const std::wstring& sha256, SignedAs as, TestSigner signer) {
    const std::string lines = SignedLines(size, sha256, as, signer);
    const std::string signature = SignatureHex(lines, signer);
    // The signature line comes after the lines it signs, and an empty signature gives no text at
    // all.
    return signature.empty() ? std::string() : lines + "signature: " + signature + "\n";
}

bool SignFirmwareFile(const std::wstring& firmwarePath, SignedAs as, TestSigner signer) {
    // Read sharing only, so opening fails while another handle holds the file with write access.
    const UniqueFile firmware(::CreateFileW(firmwarePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!firmware) return false;
    uint64_t size = 0;
    const std::wstring sha256 = Sha256OfHandle(firmware.get(), &size);
    // An empty hash is taken as failure and ends with false.
    const std::string text = sha256.empty() ? std::string() : SignatureFileText(size, sha256, as, signer);
    return !text.empty() && WriteFileBytes(firmwarePath + L".sig", text);
}

}  // namespace vandrel::test
