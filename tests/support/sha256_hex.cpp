/*
 * Hashes the whole string in one Update and returns the digest as hexadecimal text.
 */
#include "tests/support/sha256_hex.h"

#include "common/sha256.h"

namespace vandrel::test {

std::wstring Sha256Hex(const std::string& bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

}  // namespace vandrel::test
