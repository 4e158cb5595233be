// Signature files for firmware in tests, made the way the maker's scripts/sign-firmware.sh makes them:
// with the tests' key (tests/package/keys/, carried by development builds only) or with a key made at run
// time that no build carries.
#pragma once

#include <cstdint>
#include <string>

#include "package/firmware_signature.h"

namespace vandrel::test {

// What a test's signature says the file is, as the maker's script says it with --kind (and
// --hardware-version); SignedKind::kUnsaid makes a signature of the first format, which has no kind line.
struct SignedAs {
    SignedKind kind = SignedKind::kPackage;
    int hardwareVersion = 0;
};
inline SignedAs AsPackage() { return {SignedKind::kPackage, 0}; }
inline SignedAs AsImage(int hardwareVersion) { return {SignedKind::kImage, hardwareVersion}; }
inline SignedAs AsFirstFormat() { return {SignedKind::kUnsaid, 0}; }

enum class TestSigner {
    kTestKey,     // "vandrel-test-key", tests/package/keys/test-signing-key.pem
    kUnknownKey,  // "vandrel-unknown-key", made once per process; no key list carries it
};

// The key id a signer's files name.
const char* SignerKeyId(TestSigner signer);

// The signed lines (each ending in LF: six, five in the first format) for a file of size bytes with that
// SHA-256, signed now as what.
std::string SignedLines(uint64_t size, const std::wstring& sha256, SignedAs as,
                        TestSigner signer = TestSigner::kTestKey);

// signer's ECDSA P-256 signature over text's SHA-256 as r and s in 128 lower-case hexadecimal digits;
// empty when CNG cannot sign.
std::string SignatureHex(const std::string& text, TestSigner signer = TestSigner::kTestKey);

// A whole signature file for a file of size bytes with that SHA-256, signed now as what; empty when CNG
// cannot sign.
std::string SignatureFileText(uint64_t size, const std::wstring& sha256, SignedAs as,
                              TestSigner signer = TestSigner::kTestKey);

// Hashes firmwarePath and writes its signature file beside it (firmwarePath + L".sig"), signed as what;
// false on failure.
bool SignFirmwareFile(const std::wstring& firmwarePath, SignedAs as, TestSigner signer = TestSigner::kTestKey);

}  // namespace vandrel::test
