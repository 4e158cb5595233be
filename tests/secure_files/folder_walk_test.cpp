#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "secure_files/folder_walk.h"
#include "tests/support/stack_taken.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"

namespace vandrel::test {
namespace {

// The measure of an unpacking's progress (package/package_unpacking.cpp) is taken on the dialog's thread
// every second while 7-Zip writes a tree whose depth the package chooses: it counts every level without the
// stack growing per level, and a folder link the package brings counts once and is never entered.
TEST(EntriesAndBytesBelow, MeasuresAnUnpackedTreeDeeperThanARecursiveWalkAllowsWithoutEnteringALink) {
    constexpr int kDepth = 200;
    const TempDir run;
    const TempDir outside;
    ASSERT_TRUE(WriteFileBytes(outside / L"elsewhere.img", std::string(100000, 'o')));
    ASSERT_FALSE(MakeDeepTree(run / L"pkg\\", kDepth, "bottom").empty());
    const UnixFolderLink link(run / L"link", outside.path());
    ASSERT_TRUE(link.made());

    uint64_t measured = 0;
    const size_t taken = StackTakenBy([&] { measured = EntriesAndBytesBelow(run.path()); });
    // pkg\, its kDepth folders, the image with its 6 bytes, and the link itself.
    EXPECT_EQ(uint64_t{1} + kDepth + 1 + 6 + 1, measured);
    EXPECT_LT(taken, 64u * 1024) << "the stack grows with the tree's depth";

    // What 7-Zip writes next moves the measure: an entry and its bytes.
    ASSERT_TRUE(WriteFileBytes(run / L"pkg\\next.img", "x"));
    EXPECT_EQ(measured + 2, EntriesAndBytesBelow(run.path()));
}

TEST(EntriesAndBytesBelow, AFolderThatIsNotThereMeasuresNothing) {
    const TempDir run;
    EXPECT_EQ(0u, EntriesAndBytesBelow(run / L"absent\\"));
    EXPECT_EQ(0u, EntriesAndBytesBelow(L""));
}

}  // namespace
}  // namespace vandrel::test
