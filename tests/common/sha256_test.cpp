// The tool's own SHA-256, each way of computing it forced in turn (portable C++ and the SHA extensions,
// where this processor has them): the FIPS 180-4 examples, updates split across the 64-byte blocks,
// and agreement with CNG on data of many sizes.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/sha256_blocks.h"
#include "tests/common/cng_sha256.h"

namespace vandrel {
namespace {

// One way of hashing the 64-byte blocks under test; when runsHere is false, SetUp skips every test
// of that instance instead of running it.
struct Path {
    const char* name;
    Sha256Blocks blocks;
    bool runsHere;
};

// PathName gives each instance its suffix, such as
// Each/Sha256Paths.GivesTheDigestsOfTheStandardsExamples/Portable, and PrintTo makes failure
// messages name the path instead of dumping the struct's bytes.
std::string PathName(const testing::TestParamInfo<Path>& info) { return info.param.name; }
void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

class Sha256Paths : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!GetParam().runsHere) GTEST_SKIP() << "this processor has no SHA extensions";
    }
    // Hashes the whole string in one Update; EXPECT rather than ASSERT because a fatal assertion
    // cannot return from a function that yields a value.
    std::wstring Digest(const std::string& bytes) const {
        Sha256 hash(GetParam().blocks);
        EXPECT_TRUE(hash.Update(bytes.data(), bytes.size()));
        return hash.FinishHex();
    }
};

// HasShaExtensions is read once, when the suite is instantiated; the third instance checks
// whichever path FastestSha256Blocks picks here.
INSTANTIATE_TEST_SUITE_P(Each, Sha256Paths,
                         testing::Values(Path{"Portable", Sha256BlocksPortable, true},
                                         Path{"ShaExtensions", Sha256BlocksShaExtensions, HasShaExtensions()},
                                         Path{"ChosenForThisProcessor", FastestSha256Blocks(), true}),
                         PathName);

// Bytes that look random, the same every run.
std::string Pattern(size_t size, uint32_t seed) {
    // An xorshift generator that keeps the top byte of each state; a seed of zero would stay zero
    // and give only zero bytes.
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// The reference digest, from Windows CNG; an empty result marks a failure, which callers check
// for.
std::wstring CngDigest(const std::string& bytes) {
    test::CngSha256 hash;
    EXPECT_TRUE(hash.ok());
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

TEST_P(Sha256Paths, GivesTheDigestsOfTheStandardsExamples) {
    const struct {
        std::string bytes;
        const wchar_t* digest;
    } cases[] = {
        {"", L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         L"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         L"cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), L"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.digest, Digest(c.bytes)) << c.bytes.size() << " bytes";
}

// Compares each chunking against CNG's digest of the same 1000 bytes, so a wrong split shows as a
// mismatch.
TEST_P(Sha256Paths, UpdatesSplitAnywhereGiveTheDigestOfTheWhole) {
    const std::string bytes = Pattern(1000, 7);
    const std::wstring whole = CngDigest(bytes);
    ASSERT_FALSE(whole.empty());
    // Each chunking is repeated until the bytes run out; the last chunk takes what is left.
    const struct {
        const char* name;
        std::vector<size_t> chunks;
    } cases[] = {
        {"one byte at a time", {1}},
        {"empty updates between", {0, 5, 0, 64, 0}},
        {"just short of a block", {63}},
        {"whole blocks", {64}},
        {"just past a block", {65}},
        {"a partial block, then whole blocks from within it", {1, 128, 127}},
        {"up to the padding's edges", {55, 1, 8, 56}},
        {"two blocks and a bit", {129}},
        {"odd sizes", {7, 200, 3, 61}},
    };
    for (const auto& c : cases) {
        Sha256 hash(GetParam().blocks);
        size_t at = 0;
        // The chunk list cycles by i modulo its length, and min clamps the last part: for {1, 128,
        // 127} three rounds reach 768, then 1 and 128 reach 897, and the final part is 103.
        for (size_t i = 0; at < bytes.size(); ++i) {
            const size_t part = std::min(c.chunks[i % c.chunks.size()], bytes.size() - at);
            ASSERT_TRUE(hash.Update(bytes.data() + at, part));
            at += part;
        }
        EXPECT_EQ(whole, hash.FinishHex()) << c.name;
    }
}

// Every length from 0 to 200 crosses the padding limit of 55 bytes and the block edges at 64, 128
// and 192; the larger sizes run past 4 KB, 64 KB and 1 MB.
TEST_P(Sha256Paths, AgreesWithCngAtEveryLengthAroundTheBlocksAndOnLargerData) {
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 200; ++size) sizes.push_back(size);
    for (size_t size : {1000u, 4095u, 65536u + 17, (1u << 20) + 3}) sizes.push_back(size);
    for (size_t size : sizes) {
        // The seed depends on the size, so no two lengths hash prefixes of the same bytes.
        const std::string bytes = Pattern(size, static_cast<uint32_t>(size) * 2654435761u + 1);
        EXPECT_EQ(CngDigest(bytes), Digest(bytes)) << size << " bytes";
    }
}

// Once FinishHex has run, the hash is no longer ok: Update returns false and a second FinishHex
// gives an empty string.
TEST_P(Sha256Paths, AFinishedHashTakesNothingMore) {
    Sha256 hash(GetParam().blocks);
    ASSERT_TRUE(hash.ok());
    hash.Update("abc", 3);
    EXPECT_EQ(L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hash.FinishHex());
    EXPECT_FALSE(hash.ok());
    EXPECT_FALSE(hash.Update("d", 1));
    EXPECT_EQ(L"", hash.FinishHex());
}

}  // namespace
}  // namespace vandrel
