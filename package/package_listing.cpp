/*
 * Turns 7za's technical listing into PackageEntry records and answers questions about them: which
 * entry a relative path names, directly or after 7-Zip replaced forbidden characters, whether an
 * unpacked file's size and CRC agree with its entry, and whether the package exceeds the entry,
 * depth and size limits. ParsePackageListing produces the vector that every other function reads.
 */
#include "package/package_listing.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <sstream>

#include "common/text.h"

namespace vandrel {

namespace {

// Taken by value, so the caller's string stays as it was; "a/b" and "a\\b" then compare equal.
std::wstring WithBackslashes(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// Reads one "Name = value" line of the listing into entry; false for a line of another shape.
bool ReadField(const std::string& line, PackageEntry& entry, bool& hasPath) {
    // The first " = " splits, so a value that itself contains " = " is kept whole.
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos) return false;
    const std::string name = line.substr(0, equals);
    const std::string value = line.substr(equals + 3);
    if (name == "Path") {
        entry.path = WithBackslashes(FromUtf8(value));
        hasPath = true;
    } else if (name == "Size") {
        // A size that is not a number reads as 0.
        entry.size = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "CRC" && !value.empty()) {
        // An empty value leaves crc unset, as for an empty file's "CRC = " line; the value is read
        // as hex.
        entry.crc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
    } else if (name == "Folder") {
        // Both "Folder" and "Attributes" can mark a folder, so the flag is only ever set,
        // whichever line comes first.
        entry.folder = entry.folder || value == "+";
    } else if (name == "Attributes") {
        // "D" among the Windows attributes that come first ("D drwxr-xr-x" for a folder, "A" for a file).
        entry.folder = entry.folder || value.substr(0, value.find(' ')).find('D') != std::string::npos;
    }
    return true;
}

// path with "_" for each character Windows refuses in a name.
std::wstring AsWindowsAcceptsIt(std::wstring path) {
    for (wchar_t& c : path)
        if (c < 32 || wcschr(L"<>:\"|?*", c)) c = L'_';
    return path;
}

// How many names path ("a\\b\\c") has: empty ones (a doubled or a leading backslash) do not count.
uint64_t NamesInPath(const std::wstring& path) {
    uint64_t names = 0;
    bool inName = false;
    // Example: "\\a\\\\b" counts 2 names, "a" and "b".
    for (const wchar_t c : path) {
        if (c == L'\\') {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++names;
        }
    }
    return names;
}

}  // namespace

std::vector<PackageEntry> ParsePackageListing(const std::string& utf8) {
    std::vector<PackageEntry> entries;
    std::istringstream lines(utf8);
    std::string line;
    bool inEntries = false;
    PackageEntry entry;
    bool hasPath = false;
    // Keeps a block only if it had a Path, then resets entry so that fields never carry over into
    // the next block.
    auto finish = [&] {
        if (hasPath) entries.push_back(entry);
        entry = PackageEntry();
        hasPath = false;
    };
    while (std::getline(lines, line)) {
        // Drops the '\r' of CRLF line ends so that exact compares such as the separator line still
        // match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inEntries) {
            // The archive's own block comes first; the entries follow this line.
            inEntries = line == "----------";
            continue;
        }
        if (line.empty()) {
            finish();
            // Parsing stops once kMaxPackageEntries + 1 entries are held, which is enough for
            // CheckPackageLimits to refuse the package.
            if (entries.size() > kMaxPackageEntries) break;  // refused anyway: no need to hold more
            continue;
        }
        ReadField(line, entry, hasPath);
    }
    // The last block may end without an empty line.
    finish();
    return entries;
}

const PackageEntry* FindPackageEntry(const std::vector<PackageEntry>& entries, const std::wstring& relativePath) {
    const std::wstring wanted = WithBackslashes(relativePath);
    for (const PackageEntry& entry : entries)
        if (!entry.folder && entry.path.size() == wanted.size() &&
            ::CompareStringOrdinal(entry.path.c_str(), static_cast<int>(entry.path.size()), wanted.c_str(),
                                   static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL)
            return &entry;
    return nullptr;
}

const PackageEntry* FindRenamedEntry(const std::vector<PackageEntry>& entries, const std::wstring& relativePath) {
    // An exact match wins: no renamed entry is looked for then.
    if (FindPackageEntry(entries, relativePath)) return nullptr;
    const std::wstring wanted = WithBackslashes(relativePath);
    for (const PackageEntry& entry : entries) {
        if (entry.folder) continue;
        const std::wstring unpacked = AsWindowsAcceptsIt(entry.path);
        // Only entries that actually contained a replaced character qualify, so an unchanged name
        // is never found twice.
        if (unpacked != entry.path && unpacked.size() == wanted.size() &&
            ::CompareStringOrdinal(unpacked.c_str(), static_cast<int>(unpacked.size()), wanted.c_str(),
                                   static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL)
            return &entry;
    }
    return nullptr;
}

bool MatchesEntry(const PackageEntry& entry, uint64_t bytes, uint32_t crc) {
    // With no listed CRC, only the size is compared.
    return !entry.folder && entry.size == bytes && (!entry.crc || *entry.crc == crc);
}

uint64_t UnpackedSize(const std::vector<PackageEntry>& entries) {
    constexpr uint64_t kAllOnes = ~uint64_t{0};
    uint64_t total = 0;
    for (const PackageEntry& entry : entries) {
        if (entry.folder) continue;
        // Sizes are the package's word: a sum that wraps must not pass for a small one.
        if (entry.size > kAllOnes - total) return kAllOnes;
        total += entry.size;
    }
    return total;
}

Refusal CheckPackageLimits(const std::vector<PackageEntry>& entries) {
    auto beyond = [](Outcome what, uint64_t value, uint64_t limit) {
        RunOutcome outcome = OutcomeOf(what);
        outcome.bytes = value;
        outcome.expectedBytes = limit;
        return outcome;
    };
    // Checked in order: entry count, then deepest path (folders included), then total size; the
    // first limit exceeded is reported with its value and the limit.
    if (entries.size() > kMaxPackageEntries) return beyond(Outcome::kPackageTooManyEntries, entries.size(), kMaxPackageEntries);
    uint64_t depth = 0;
    for (const PackageEntry& entry : entries) depth = std::max<uint64_t>(depth, NamesInPath(entry.path));
    if (depth > kMaxPackageDepth) return beyond(Outcome::kPackageTooDeep, depth, kMaxPackageDepth);
    const uint64_t size = UnpackedSize(entries);
    if (size > kMaxUnpackedBytes) return beyond(Outcome::kPackageTooLarge, size, kMaxUnpackedBytes);
    return std::nullopt;
}

}  // namespace vandrel
