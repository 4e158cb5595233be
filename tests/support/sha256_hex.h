// The SHA-256 of bytes the tests hold in memory, in the form the tool's history and the transmitter give it.
#pragma once

#include <string>

namespace vandrel::test {

// Lower-case hexadecimal, by the tool's own Sha256.
std::wstring Sha256Hex(const std::string& bytes);

}  // namespace vandrel::test
