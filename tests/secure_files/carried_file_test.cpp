// A carried file written inside a held folder (the library copy's): created relative to the handle,
// never over anything that is there, and held against change and deletion once written.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"
#include "secure_files/carried_file.h"
#include "secure_files/relative_file.h"

namespace vandrel::test {
namespace {

const std::string kBytes(3 * 65536 + 17, 'L');  // more than one block, and a part of one

TEST(CarriedFileInFolder, IsWrittenExactlyAndHeldAgainstChangeAndDeletion) {
    TempDir dir;
    const UniqueFile folder = OpenFolderNoFollow(dir.path());
    ASSERT_TRUE(folder);
    const std::wstring path = dir / L"RKUpgrade.dll";
    {
        const UniqueFile held = WriteNewFileInFolderAndHold(
            folder.get(), L"RKUpgrade.dll", {kBytes.data(), static_cast<DWORD>(kBytes.size())}, FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(held);
        EXPECT_EQ(kBytes, ReadFileBytes(path)) << "others may still read it";
        const UniqueFile writer(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_FALSE(::DeleteFileW(path.c_str()));
        EXPECT_FALSE(::MoveFileW(path.c_str(), (dir / L"swapped.dll").c_str()));
    }
    EXPECT_TRUE(::DeleteFileW(path.c_str())) << "let go with the handle";
}

// What is in the folder under that name already, a file or a link to someone's file, is never written.
TEST(CarriedFileInFolder, RefusesANameThatIsThereAlreadyAndLeavesItAsItIs) {
    TempDir dir, elsewhere;
    ASSERT_TRUE(WriteFileBytes(dir / L"planted.dll", "planted"));
    ASSERT_TRUE(WriteFileBytes(elsewhere / L"users.dll", "the user's"));
    const UnixFolderLink link(dir / L"linked.dll", elsewhere / L"users.dll");
    ASSERT_TRUE(link.made());
    const UniqueFile folder = OpenFolderNoFollow(dir.path());
    ASSERT_TRUE(folder);

    for (const wchar_t* name : {L"planted.dll", L"linked.dll"})
        EXPECT_FALSE(WriteNewFileInFolderAndHold(folder.get(), name, {kBytes.data(), static_cast<DWORD>(kBytes.size())},
                                                 FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ("planted", ReadFileBytes(dir / L"planted.dll"));
    EXPECT_EQ("the user's", ReadFileBytes(elsewhere / L"users.dll"));
}

}  // namespace
}  // namespace vandrel::test
