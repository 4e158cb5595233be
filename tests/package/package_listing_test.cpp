// The package's own listing, as 7za's technical listing gives it, and the comparison that tells a whole
// unpacked image from one cut short. The listings here are fabricated: a package whose entry was changed
// after packing is hard to make.
#include <gtest/gtest.h>

#include "package/package_listing.h"

namespace vandrel {
namespace {

// After the header, the "----------" line begins the entries, each a block ended by a blank line.
// The blocks cover a folder with an empty CRC, an encrypted file, a UTF-8 path whose size is over
// 4 GiB with a lower-case CRC, and an empty file with no Attributes line.
const char kListing[] =
    "7-Zip (a) 21.07 (x86) : Copyright (c) 1999-2021 Igor Pavlov : 2021-12-26\r\n"
    "\r\n"
    "Scanning the drive for archives:\r\n"
    "1 file, 1759 bytes (2 KiB)\r\n"
    "\r\n"
    "Listing archive: C:\\firmware\\pkg.bin\r\n"
    "\r\n"
    "--\r\n"
    "Path = C:\\firmware\\pkg.bin\r\n"
    "Type = 7z\r\n"
    "Physical Size = 1759\r\n"
    "\r\n"
    "----------\r\n"
    "Path = sub\r\n"
    "Size = 0\r\n"
    "Attributes = D drwxr-xr-x\r\n"
    "CRC = \r\n"
    "\r\n"
    "Path = fw_V1.img\r\n"
    "Size = 1000\r\n"
    "Attributes = A -rw-r--r--\r\n"
    "CRC = D81666EE\r\n"
    "Encrypted = +\r\n"
    "\r\n"
    "Path = sub\\\xE5\x9B\xBA\xE4\xBB\xB6_V2.img\r\n"  // UTF-8 of a Japanese name
    "Size = 5000000000\r\n"
    "Attributes = A\r\n"
    "CRC = 2a06b80f\r\n"
    "\r\n"
    "Path = empty_V0.img\r\n"
    "Size = 0\r\n"
    "CRC = \r\n";

TEST(PackageListing, GivesEachEntryWithItsSizeAndCrc) {
    const std::vector<PackageEntry> entries = ParsePackageListing(kListing);
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(L"sub", entries[0].path);
    EXPECT_TRUE(entries[0].folder);
    EXPECT_FALSE(entries[0].crc);
    EXPECT_EQ(L"fw_V1.img", entries[1].path);
    EXPECT_EQ(1000u, entries[1].size);
    EXPECT_EQ(0xD81666EEu, entries[1].crc.value_or(0));
    EXPECT_EQ(L"sub\\\x56FA\x4EF6_V2.img", entries[2].path);
    EXPECT_EQ(5000000000u, entries[2].size) << "sizes over 4 GiB";
    EXPECT_EQ(0x2A06B80Fu, entries[2].crc.value_or(0));
    EXPECT_FALSE(entries[3].crc) << "an empty file has no CRC";
    // Sizes add up as 0 + 1000 + 5000000000 + 0 = 5000001000.
    EXPECT_EQ(5000001000u, UnpackedSize(entries));
}

// Lookup ignores letter case, takes '/' as '\', passes over folders, and needs the whole path to
// match.
TEST(PackageListing, FindsAFileByItsPathInThePackage) {
    const std::vector<PackageEntry> entries = ParsePackageListing(kListing);
    const struct {
        const wchar_t* path;
        const wchar_t* found;  // null: none
    } cases[] = {
        {L"fw_V1.img", L"fw_V1.img"},
        {L"FW_v1.IMG", L"fw_V1.img"},
        {L"sub/\x56FA\x4EF6_V2.img", L"sub\\\x56FA\x4EF6_V2.img"},
        {L"sub", nullptr},  // a folder is no image
        {L"other\\fw_V1.img", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        const PackageEntry* entry = FindPackageEntry(entries, c.path);
        // The path's length labels a failing case.
        EXPECT_EQ(c.found != nullptr, entry != nullptr) << std::wstring(c.path).size();
        if (entry && c.found) {
            EXPECT_EQ(c.found, entry->path);
        }
    }
}

TEST(FindRenamedEntry, AnEntryIsFoundUnderTheNameWindowsMadeOfItOnlyWhenNoneCarriesThatName) {
    // Each entry is given a path, a size and a CRC, which here numbers it. The unpacked names put
    // '_' where the package had ':', '?' or a control character.
    const std::vector<PackageEntry> entries = {{L"sub\\fw:V1.img", 5, 1u}, {L"fw?V2.img", 5, 2u}, {L"fw\x01V0.img", 5, 3u},
                                               {L"fw_V3.img", 5, 4u}, {L"fw:V3.img", 5, 5u}};
    const struct {
        const wchar_t* unpacked;
        const wchar_t* renamed;  // null: none
    } cases[] = {
        {L"sub\\fw_V1.img", L"sub\\fw:V1.img"},
        {L"SUB/FW_v1.IMG", L"sub\\fw:V1.img"},
        {L"fw_V2.img", L"fw?V2.img"},
        {L"fw_V0.img", L"fw\x01V0.img"},
        {L"fw_V3.img", nullptr},  // the package has this very name too: it is that entry
        {L"fw_V4.img", nullptr},
    };
    for (const auto& c : cases) {
        // Matches ignore case and either slash, but a name the package also holds as it is
        // ("fw_V3.img") returns no renamed entry.
        const PackageEntry* entry = FindRenamedEntry(entries, c.unpacked);
        EXPECT_EQ(c.renamed != nullptr, entry != nullptr) << std::wstring(c.unpacked).size();
        if (entry && c.renamed) {
            EXPECT_EQ(c.renamed, entry->path);
        }
    }
}

// Size and CRC must both agree; an entry without a CRC matches a zero CRC, and a folder never
// matches.
TEST(PackageListing, AnUnpackedFileMatchesOnlyWithItsListedSizeAndCrc) {
    const std::vector<PackageEntry> entries = ParsePackageListing(kListing);
    const PackageEntry& image = entries[1];
    EXPECT_TRUE(MatchesEntry(image, 1000, 0xD81666EE));
    EXPECT_FALSE(MatchesEntry(image, 999, 0xD81666EE)) << "cut short";
    EXPECT_FALSE(MatchesEntry(image, 1000, 0xD81666EF)) << "same size, other bytes";
    EXPECT_TRUE(MatchesEntry(entries[3], 0, 0)) << "an empty file, no CRC listed";
    EXPECT_FALSE(MatchesEntry(entries[0], 0, 0)) << "a folder";
}

// The limits a package must keep, each at its edge: the limit itself passes, one more is refused with
// the listing's figure and the limit.
TEST(PackageLimits, EachLimitPassesAtItsEdgeAndRefusesOneBeyond) {
    auto files = [](size_t count, uint64_t size) { return std::vector<PackageEntry>(count, PackageEntry{L"f.img", size}); };
    // Depth counts only named levels: for 2 names the path is "\d\\d\\", depth 2, so the empty
    // parts from the leading and doubled separators must add none.
    auto nested = [](uint64_t names) {
        std::wstring path = L"\\";  // a leading and a doubled backslash name nothing
        for (uint64_t name = 0; name < names; ++name) path += L"d\\\\";
        return std::vector<PackageEntry>{{path, 0, std::nullopt, true}};
    };
    struct Case {
        const char* name;
        std::vector<PackageEntry> entries;
        std::optional<Outcome> refused;
        uint64_t figure;
        uint64_t limit;
    };
    // In the wrap case ~0 + 2 would give 1 in 64 bits; the expected figure is the largest uint64_t
    // instead, so the total must stop at the maximum.
    const Case cases[] = {
        {"as many entries as allowed", files(kMaxPackageEntries, 1), std::nullopt, 0, 0},
        {"one entry more", files(kMaxPackageEntries + 1, 1), Outcome::kPackageTooManyEntries, kMaxPackageEntries + 1, kMaxPackageEntries},
        {"as deep as allowed", nested(kMaxPackageDepth), std::nullopt, 0, 0},
        {"one level deeper", nested(kMaxPackageDepth + 1), Outcome::kPackageTooDeep, kMaxPackageDepth + 1, kMaxPackageDepth},
        {"as large as allowed", files(2, kMaxUnpackedBytes / 2), std::nullopt, 0, 0},
        {"one byte more", {{L"a", kMaxUnpackedBytes / 2}, {L"b", kMaxUnpackedBytes / 2 + 1}}, Outcome::kPackageTooLarge, kMaxUnpackedBytes + 1, kMaxUnpackedBytes},
        {"sizes whose sum wraps around", {{L"a", ~uint64_t{0}}, {L"b", 2}}, Outcome::kPackageTooLarge, ~uint64_t{0}, kMaxUnpackedBytes},
        {"no entries", {}, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty Refusal means the package keeps every limit; otherwise what, bytes (the
        // listing's figure) and expectedBytes (the limit) say why.
        const Refusal refusal = CheckPackageLimits(c.entries);
        ASSERT_EQ(c.refused.has_value(), refusal.has_value());
        if (!refusal) continue;
        EXPECT_EQ(*c.refused, refusal->what);
        EXPECT_EQ(c.figure, refusal->bytes);
        EXPECT_EQ(c.limit, refusal->expectedBytes);
    }
}

// A listing of a million entries is not kept whole in memory: one beyond the limit is enough to refuse.
TEST(PackageListing, StopsOneEntryBeyondTheLimit) {
    // The separator line opens the entries; of kMaxPackageEntries + 50 blocks only one beyond the
    // limit is kept, enough for CheckPackageLimits to refuse.
    std::string listing = "----------\r\n";
    for (uint64_t entry = 0; entry < kMaxPackageEntries + 50; ++entry) listing += "Path = f\r\nSize = 1\r\n\r\n";
    EXPECT_EQ(kMaxPackageEntries + 1, ParsePackageListing(listing).size());
}

TEST(PackageListing, WithoutTheEntriesLineThereAreNone) {
    // With no "----------" line, as in empty output, an error line or the archive header alone,
    // nothing is parsed as an entry.
    EXPECT_TRUE(ParsePackageListing("").empty());
    EXPECT_TRUE(ParsePackageListing("ERROR: Wrong password : pkg.bin\r\n").empty());
    EXPECT_TRUE(ParsePackageListing("--\r\nPath = pkg.bin\r\nType = 7z\r\n").empty());
}

}  // namespace
}  // namespace vandrel
