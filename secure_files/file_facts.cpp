/*
 * Answers questions about paths through attribute and free-space queries; the file queries use the
 * extended-length form of the path.
 */
#include "secure_files/file_facts.h"

#include <windows.h>

#include "secure_files/path_form.h"

namespace vandrel {

uint64_t FreeBytesOn(const std::wstring& folder) {
    ULARGE_INTEGER available{};
    // All ones is also the failure value, so callers treat it as unknown.
    return ::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) ? available.QuadPart : ~uint64_t{0};
}

uint64_t QueryFileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &data)) return ~uint64_t{0};
    // High 0 and low 65536 give 65536.
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool IsExistingFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
    // A folder, or a failed query, gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsThere(const std::wstring& path) {
    return ::GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace vandrel
