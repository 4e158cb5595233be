// Signature files for firmware in tests, made the way the maker's scripts/sign-firmware.sh makes them:
// with the tests' key (tests/package/keys/, carried by development builds only) or with a key made at run
// time that no build carries.
#pragma once

#include <cstdint>
#include <string>

namespace vandrel::test {

enum class TestSigner {
    kTestKey,     // "vandrel-test-key", tests/package/keys/test-signing-key.pem
    kUnknownKey,  // "vandrel-unknown-key", made once per process; no key list carries it
};

// The key id a signer's files name.
const char* SignerKeyId(TestSigner signer);

// The five signed lines (each ending in LF) for a file of size bytes with that SHA-256, signed now.
std::string SignedLines(uint64_t size, const std::wstring& sha256, TestSigner signer = TestSigner::kTestKey);

// signer's ECDSA P-256 signature over text's SHA-256 as r and s in 128 lower-case hexadecimal digits;
// empty when CNG cannot sign.
std::string SignatureHex(const std::string& text, TestSigner signer = TestSigner::kTestKey);

// A whole signature file for a file of size bytes with that SHA-256, signed now; empty when CNG cannot sign.
std::string SignatureFileText(uint64_t size, const std::wstring& sha256, TestSigner signer = TestSigner::kTestKey);

// Hashes firmwarePath and writes its signature file beside it (firmwarePath + L".sig"); false on failure.
bool SignFirmwareFile(const std::wstring& firmwarePath, TestSigner signer = TestSigner::kTestKey);

}  // namespace vandrel::test
