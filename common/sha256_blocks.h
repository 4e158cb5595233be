// SHA-256's compression of whole 64-byte blocks into the running state (FIPS 180-4), in portable C++
// and with the processor's SHA extensions, and the choice between them for this processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vandrel {

// Compresses count blocks of 64 bytes at data into state (a, b, ..., h).
using Sha256Blocks = void (*)(uint32_t state[8], const uint8_t* data, size_t count);

void Sha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t count);

// With SHA-NI (sha256rnds2 and its kin): only where HasShaExtensions() is true.
void Sha256BlocksShaExtensions(uint32_t state[8], const uint8_t* data, size_t count);

// Whether this processor has the SHA extensions and the SSSE3 and SSE4.1 the fast path needs (CPUID).
bool HasShaExtensions();

// The fastest of the two this processor runs.
Sha256Blocks FastestSha256Blocks();

}  // namespace vandrel
