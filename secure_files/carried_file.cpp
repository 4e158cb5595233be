/*
 * Turns RT_RCDATA resources of a module into files on disk and checks them against their bytes.
 * LoadRcData finds, loads and locks a resource. WriteResourceToFile keeps a target that already
 * matches and overwrites any other. The two held writers create a new file, keep it open through a
 * bridge reader while the writing handle is swapped for a read-only one, and hand that back only
 * when its content matches.
 */
#include "secure_files/carried_file.h"

#include <cstring>
#include <vector>

#include "secure_files/relative_file.h"

namespace vandrel {

namespace {

// Whether the open file, read from its start, holds exactly bytes.
bool ReadsBackAs(HANDLE file, const ResourceBytes& bytes) {
    const char* expected = static_cast<const char*>(bytes.data);
    std::vector<char> block(kFileBlockBytes);
    for (DWORD offset = 0;;) {
        DWORD read = 0;
        if (!::ReadFile(file, block.data(), kFileBlockBytes, &read, nullptr)) return false;
        // At end of file the result is equal only if every expected byte was seen: a 10-byte file
        // against 12 expected bytes ends at offset 10 and fails.
        if (read == 0) return offset == bytes.size;
        // A block longer than the bytes still expected means the file is longer; this test comes
        // first, so memcmp never reads past the end of bytes.data.
        if (read > bytes.size - offset || std::memcmp(block.data(), expected + offset, read) != 0) return false;
        offset += read;
    }
}

}  // namespace

bool LoadRcData(HMODULE module, int id, ResourceBytes& bytes) {
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (!resource) return false;
    const DWORD size = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    if (!loaded) return false;
    const void* data = ::LockResource(loaded);
    // An empty resource counts as not found, so no caller writes or holds a zero-byte file from
    // it.
    if (!data || size == 0) return false;
    bytes.data = data;
    bytes.size = size;
    return true;
}

bool WriteResourceToFile(HMODULE module, int id, const std::wstring& target, DWORD attributes, bool* written) {
    if (written) *written = false;
    ResourceBytes bytes;
    if (!LoadRcData(module, id, bytes)) return false;
    // A target that already holds exactly the resource is left as it is, and written stays false.
    if (OpenHoldingExactly(target, bytes)) return true;
    if (!WriteBytesToFile(target, bytes, attributes)) return false;
    if (written) *written = true;
    return true;
}

UniqueFile WriteResourceToNewFileAndHold(HMODULE module, int id, const std::wstring& target, DWORD attributes) {
    ResourceBytes bytes;
    if (!LoadRcData(module, id, bytes)) return UniqueFile();
    return WriteNewFileAndHold(target, bytes, attributes);
}

UniqueFile WriteNewFileInFolderAndHold(HANDLE folder, const std::wstring& name, const ResourceBytes& bytes,
                                       DWORD attributes) {
    // Opened relative to the folder handle and shared only for reading, so no other writer or
    // deleter can open it while it is written.
    UniqueFile writer = OpenRelative(folder, name, GENERIC_WRITE, FILE_SHARE_READ, RelativeDisposition::kCreateNew,
                                     false, true, attributes);
    if (!writer || !WriteBlocks(writer.get(), bytes)) return UniqueFile();
    // A reader that lets the writer be keeps the file from deletion and renaming while the writer closes
    // and the read-only hold takes over; a writer that slipped in meanwhile makes the hold fail.
    const UniqueFile bridge = OpenRelative(folder, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           RelativeDisposition::kOpenExisting);
    if (!bridge) return UniqueFile();
    writer.reset();
    UniqueFile held = OpenRelative(folder, name, GENERIC_READ, FILE_SHARE_READ, RelativeDisposition::kOpenExisting);
    // The whole content of the held handle is compared, so a writer that came and went while the
    // handles changed over is caught.
    if (!held || !ReadsBackAs(held.get(), bytes)) return UniqueFile();
    return held;
}

}  // namespace vandrel
