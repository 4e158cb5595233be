// What a firmware package says of its own entries, as 7za's technical listing ("7za l -slt") gives
// them: path, size and CRC. The unpacked image is held against it before it is written anywhere, so
// that an unpacking that was cut short is never taken for a whole one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"

namespace vandrel {

struct PackageEntry {
    std::wstring path;  // inside the package, with backslashes
    uint64_t size = 0;
    std::optional<uint32_t> crc;  // none for folders and empty files
    bool folder = false;
};

// What the tool unpacks at most, judged from the listing before the extraction is let go on: a firmware
// package holds a few images in a few folders, and a crafted one must not keep 7-Zip (and the file
// system) busy for minutes with a deep tree, nor fill the disk or the memory.
constexpr uint64_t kMaxPackageEntries = 10000;
constexpr uint64_t kMaxPackageDepth = 32;          // names in an entry's path
constexpr uint64_t kMaxUnpackedBytes = 4ull << 30;  // the sum of the files' listed sizes

// The entries of a technical listing in UTF-8 (7za's -sccUTF-8): the blocks after the "----------" line,
// each a run of "Name = value" lines ended by an empty one. Blocks without a path are skipped. Parsing
// stops after one entry more than kMaxPackageEntries: that is enough to refuse the package.
std::vector<PackageEntry> ParsePackageListing(const std::string& utf8);

// The entry of the file at relativePath (letter case aside, "/" and "\" alike), or null.
const PackageEntry* FindPackageEntry(const std::vector<PackageEntry>& entries, const std::wstring& relativePath);

// The entry that 7-Zip unpacked under relativePath after putting "_" for what Windows refuses in a name
// (the characters < > : " | ? * and those below 32), when no entry carries relativePath itself; null
// otherwise.
const PackageEntry* FindRenamedEntry(const std::vector<PackageEntry>& entries, const std::wstring& relativePath);

// Whether an unpacked file of bytes with the CRC-32 crc is the entry as listed: the same size, and the same
// CRC where the listing gives one (an empty file has none).
bool MatchesEntry(const PackageEntry& entry, uint64_t bytes, uint32_t crc);

// The space the unpacked package needs: the sum of its files' sizes (all ones when the sum overflows).
uint64_t UnpackedSize(const std::vector<PackageEntry>& entries);

// The refusal of a package whose listing goes beyond one of the limits above (entries first, then depth,
// then size); nothing when it keeps them all.
Refusal CheckPackageLimits(const std::vector<PackageEntry>& entries);

}  // namespace vandrel
