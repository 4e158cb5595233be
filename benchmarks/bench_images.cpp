/*
 * Produces incompressible image files. A 1 MiB block is refilled from a xorshift state and written
 * once per MiB, so each tag gives its own content and the same tag always gives the same content.
 */
#include "benchmarks/bench_images.h"

#include <windows.h>

#include <cstring>

#include "common/unique_handle.h"

namespace vandrel::bench {

void FillRandom(std::string& bytes, uint64_t& state) {
    // The i + 8 bound stops before a partial word, leaving up to 7 trailing bytes as they were.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&bytes[i], &state, 8);
    }
}

bool WriteImage(const std::wstring& path, uint32_t mib, uint32_t tag) {
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) return false;
    std::string block(1 << 20, '\0');
    // Mixing the tag into the fixed seed gives each tag a different stream.
    uint64_t state = 0x9E3779B97F4A7C15ull ^ tag;
    for (uint32_t m = 0; m < mib; ++m) {
        FillRandom(block, state);
        DWORD written = 0;
        // A short write fails the image just as a failed call does. With mib 0 the result is an
        // empty file and true.
        if (!::WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
            written != block.size())
            return false;
    }
    return true;
}

}  // namespace vandrel::bench
