#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/scope_exit.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"
#include "secure_files/local_location.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "secure_files/secure_delete.h"
#include "secure_files/user_folders.h"

namespace vandrel::test {
namespace {

// Removes the restart registration of a path when the test ends, whatever happened.
TEST(DeleteFileWithRetry, GoneAtOnceForExistingMissingAndEmptyPaths) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / L"existing.img", "x"));
    ASSERT_TRUE(WriteFileBytes(dir / L"hidden.img", "x"));
    ASSERT_TRUE(::SetFileAttributesW((dir / L"hidden.img").c_str(), FILE_ATTRIBUTE_HIDDEN));
    struct Case {
        const char* what;
        std::wstring path;
    };
    const Case cases[] = {
        {"existing file", dir / L"existing.img"},
        {"hidden file", dir / L"hidden.img"},
        {"missing file", dir / L"missing.img"},
        {"missing folder", dir / L"gone\\fw_0.img"},
        {"empty path", L""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DeleteFileWithRetry(c.path, kDeleteBudgetMs)) << c.what;
        if (!c.path.empty()) {
            EXPECT_FALSE(FileExists(c.path)) << c.what;
        }
    }
}

TEST(DeleteFileWithRetry, RetriesALockedFileUntilItIsReleased) {
    TempDir dir;
    const std::wstring path = dir / L"locked.img";
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    UniqueFile lock = LockFile(path);
    ASSERT_TRUE(lock);

    std::thread release([&lock] {
        ::Sleep(400);
        lock.reset();
    });
    const bool deleted = DeleteFileWithRetry(path, kDeleteBudgetMs);
    release.join();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(FileExists(path));
}

TEST(DeleteFileWithRetry, GivesUpOnAFileLockedBeyondTheBudget) {
    TempDir dir;
    const std::wstring path = dir / L"locked.img";
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    UniqueFile lock = LockFile(path);
    ASSERT_TRUE(lock);

    EXPECT_FALSE(DeleteFileWithRetry(path, 300));
    EXPECT_TRUE(FileExists(path));
}

using ReadOnlyDeletionTest = WorkspaceTest;

// Archives keep the read-only attribute; in the workspace it must not keep a file alive, while a user's
// own read-only file elsewhere is never made deletable.
TEST_F(ReadOnlyDeletionTest, ClearedInsideTheWorkspaceOnly) {
    TempDir outside;
    const std::wstring inside = base() + L"run\\fw_V1.img";
    ASSERT_TRUE(::CreateDirectoryW((base() + L"run").c_str(), nullptr));
    const std::wstring users = outside / L"fw_V1.img";
    const std::wstring climbing = base() + L"..\\fw_V1.img";
    const ScopeExit writable([&] { ::SetFileAttributesW(users.c_str(), FILE_ATTRIBUTE_NORMAL); });
    for (const std::wstring& path : {inside, users}) {
        ASSERT_TRUE(WriteFileBytes(path, "image"));
        ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    }

    EXPECT_TRUE(DeleteFileWithRetry(inside, 300, NoPump(), WorkspaceRealFolder()));
    EXPECT_FALSE(FileExists(inside));

    EXPECT_FALSE(DeleteFileWithRetry(users, 300, NoPump(), WorkspaceRealFolder()));
    EXPECT_TRUE(AttributesOf(users) & FILE_ATTRIBUTE_READONLY) << "a file outside the workspace is left as it is";
    EXPECT_FALSE(IsInWorkspace(climbing)) << "a path that climbs out of the workspace is not in it";
}

TEST(DeleteOrScheduleAtReboot, RegistersNothingForPathsAlreadyGone) {
    TempDir dir;
    const std::wstring paths[] = {dir / L"missing.img", dir / L"gone\\fw_0.img"};
    for (const std::wstring& path : paths) {
        RegistrationCleanup cleanup(path);
        DeleteOrScheduleAtReboot(path);
        EXPECT_FALSE(IsRegisteredForDeletion(path));
    }
}

// Held without delete sharing, a file can be neither deleted nor moved: registering its own path would
// let a user who renames a folder on it after the tool has ended choose what the system deletes at boot.
TEST(DeleteOrScheduleAtReboot, SpendsFiveSecondsOnALockedFileAndRegistersNothingThroughItsFolder) {
    TempDir dir;
    const std::wstring path = dir / L"locked.img";
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    RegistrationCleanup cleanup(path);
    UniqueFile lock = LockFile(path);
    ASSERT_TRUE(lock);
    const std::vector<std::wstring> before = PendingDeletionPaths();

    const ULONGLONG start = ::GetTickCount64();
    DeleteOrScheduleAtReboot(path);
    const ULONGLONG elapsed = ::GetTickCount64() - start;

    EXPECT_GE(elapsed, kDeleteBudgetMs - 100);  // the whole budget was spent retrying
    EXPECT_TRUE(FileExists(path)) << "left for the next start's housekeeping";
    EXPECT_FALSE(IsRegisteredForDeletion(path));
    EXPECT_EQ(before, PendingDeletionPaths());
}

// Restart registrations made in the tool's folder under the system's temporary folder: removed again,
// with the files moved there, when the test ends.
class RestartDeletionTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::wstring& path : NewRegistrations()) {
            RemoveDeletionRegistration(path);
            const std::wstring plain = Plain(path);
            ::SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(plain.c_str());
        }
    }
    // A recorded path ("\??\C:\...") as a Win32 one.
    static std::wstring Plain(const std::wstring& recorded) {
        return recorded.compare(0, 4, L"\\??\\") == 0 || recorded.compare(0, 4, L"\\\\?\\") == 0 ? recorded.substr(4)
                                                                                              : recorded;
    }
    std::vector<std::wstring> NewRegistrations() const {
        std::vector<std::wstring> added;
        for (const std::wstring& path : PendingDeletionPaths())
            if (std::find(before_.begin(), before_.end(), path) == before_.end()) added.push_back(path);
        return added;
    }
    const std::vector<std::wstring> before_ = PendingDeletionPaths();
};

// A file that cannot be deleted now but can be renamed (a loaded library on Windows; read-only here) is
// moved by handle into the tool's own folder under the system's temporary folder, and only that path is
// registered, then the folder, in that order.
TEST_F(RestartDeletionTest, AFileThatCannotGoNowIsRegisteredOnlyWhereNoUserCanRedirectIt) {
    TempDir dir;
    const std::wstring path = dir / L"RKUpgrade.dll";
    ASSERT_TRUE(WriteFileBytes(path, "copy"));
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    RegistrationCleanup cleanup(path);

    DeleteOrScheduleAtReboot(path, 0);

    EXPECT_FALSE(FileExists(path)) << "moved out of the user's folder";
    EXPECT_FALSE(IsRegisteredForDeletion(path));
    const std::vector<std::wstring> added = NewRegistrations();
    ASSERT_EQ(2u, added.size()) << "the moved file, then its folder";
    const std::wstring moved = Plain(added[0]), folder = Plain(added[1]);
    const std::wstring systemTemp = SystemTempFolder();
    EXPECT_TRUE(IsRealPathWithin(RealPathOf(folder), RealPathOf(systemTemp)));
    EXPECT_EQ(0u, folder.substr(folder.find_last_of(L'\\') + 1).find(L"Vandrel.RestartDeletions-"))
        << "the tool's own folder";
    EXPECT_TRUE(SameRealPath(RealPathOf(moved).substr(0, RealPathOf(moved).find_last_of(L'\\')), RealPathOf(folder)))
        << "the file lies in the registered folder";
    EXPECT_EQ("copy", ReadFileBytes(moved));
}

// A program of the user swaps the tool's file for a link to a file of the user's (or anyone's) that the
// tool could not delete either: the link is never followed, the file it leads to stays where it is.
TEST_F(RestartDeletionTest, ALinkInPlaceOfTheFileDoesNotMoveWhatItLeadsTo) {
    TempDir users, tools;
    const std::wstring target = users / L"notes.txt";
    ASSERT_TRUE(WriteFileBytes(target, "the user's"));
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::wstring link = tools / L"fw_V1.img";
    const UnixFolderLink linked(link, target);  // a file link; made the same way
    ASSERT_TRUE(linked.made());

    DeleteOrScheduleAtReboot(link, 0);

    EXPECT_EQ("the user's", ReadFileBytes(target)) << "still where it was";
    EXPECT_TRUE(NewRegistrations().empty());
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A second file goes into the same folder, and the folder is registered after it again: the last entry
// finds it empty at boot.
TEST_F(RestartDeletionTest, TheFolderIsRegisteredAgainAfterEveryFile) {
    TempDir dir;
    for (const wchar_t* name : {L"first.img", L"second.img"}) {
        ASSERT_TRUE(WriteFileBytes(dir / name, "x"));
        ASSERT_TRUE(::SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_READONLY));
        DeleteOrScheduleAtReboot(dir / name, 0);
        EXPECT_FALSE(FileExists(dir / name));
    }
    const std::vector<std::wstring> added = NewRegistrations();
    ASSERT_GE(added.size(), 3u);
    const std::wstring folder = added.back();
    EXPECT_TRUE(FolderExists(Plain(folder)));
    size_t files = 0;
    for (const std::wstring& path : added)
        if (path != folder && FileExists(Plain(path))) ++files;
    EXPECT_EQ(2u, files);
}

}  // namespace
}  // namespace vandrel::test
