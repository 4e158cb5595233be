// The benchmark's input: incompressible image content, so that 7-Zip and the copies do their full work.
#pragma once

#include <cstdint>
#include <string>

namespace vandrel::bench {

// Fills bytes with xorshift output, carrying state on from one call to the next (a tail of fewer than
// 8 bytes is left as it is).
void FillRandom(std::string& bytes, uint64_t& state);

// Writes an image of mib MiB at path, its content different per tag; false when a write fails.
bool WriteImage(const std::wstring& path, uint32_t mib, uint32_t tag);

}  // namespace vandrel::bench
