// Opening entries relative to a held folder, never through a link: real folders, files, symbolic links
// made from the Unix side and hard links, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"
#include "secure_files/relative_file.h"

namespace vandrel::test {
namespace {

// Full sharing means these opens can fail only for the reason a case is testing, never by clashing
// with another handle the test holds.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens name inside the held folder for writing and appending, passing false where the folder
// cases pass true. Hard links are refused unless refuseHardLinks is turned off, which only the
// hard-link case does.
UniqueFile OpenForWriting(HANDLE folder, const std::wstring& name, RelativeDisposition disposition,
                          bool refuseHardLinks = true) {
    return OpenRelative(folder, name, FILE_WRITE_DATA | FILE_APPEND_DATA, kShareAll, disposition, false,
                        refuseHardLinks);
}

TEST(OpenFolderNoFollow, OpensARealFolderAndRefusesALinkAFileAndNothing) {
    TempDir dir, elsewhere;
    ASSERT_TRUE(::CreateDirectoryW((dir / L"real").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(dir / L"file", "x"));
    // The link is made from the Unix side and leads to another temporary folder, so following it
    // would land outside dir.
    const UnixFolderLink link(dir / L"link", elsewhere.path());
    ASSERT_TRUE(link.made());

    // A real folder opens even when its path carries a trailing backslash.
    EXPECT_TRUE(OpenFolderNoFollow(dir / L"real\\"));
    const struct {
        const wchar_t* name;
        DWORD error;
    } refused[] = {
        {L"link", ERROR_REPARSE_POINT_ENCOUNTERED},
        {L"link\\", ERROR_REPARSE_POINT_ENCOUNTERED},
        {L"file", ERROR_DIRECTORY},
        {L"missing", ERROR_FILE_NOT_FOUND},
    };
    // The last error is cleared before each name, so a stale code from an earlier call cannot
    // satisfy the check.
    for (const auto& c : refused) {
        ::SetLastError(0);
        // The failure message narrows each wide character to a byte, which is enough for these
        // ASCII names.
        EXPECT_FALSE(OpenFolderNoFollow(dir / c.name)) << std::string(c.name, c.name + wcslen(c.name));
        EXPECT_EQ(c.error, ::GetLastError()) << std::string(c.name, c.name + wcslen(c.name));
    }
}

TEST(OpenRelative, CreatesNewOpensExistingAndTellsWhyItCannot) {
    TempDir dir;
    const UniqueFile folder = OpenFolderNoFollow(dir.path());
    ASSERT_TRUE(folder);

    // kCreateNew makes the file, and a second kCreateNew on the same name fails with
    // ERROR_ALREADY_EXISTS instead of opening it.
    EXPECT_TRUE(OpenForWriting(folder.get(), L"new.csv", RelativeDisposition::kCreateNew));
    EXPECT_TRUE(FileExists(dir / L"new.csv"));
    ::SetLastError(0);
    EXPECT_FALSE(OpenForWriting(folder.get(), L"new.csv", RelativeDisposition::kCreateNew));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, ::GetLastError()) << "never one that is there already";
    // The name is matched without regard to case, so NEW.CSV opens the file created as new.csv.
    EXPECT_TRUE(OpenForWriting(folder.get(), L"NEW.CSV", RelativeDisposition::kOpenExisting)) << "case aside";
    // kOpenOrCreate creates a missing file, while kOpenExisting on a missing name fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_TRUE(OpenForWriting(folder.get(), L"other.csv", RelativeDisposition::kOpenOrCreate));
    ::SetLastError(0);
    EXPECT_FALSE(OpenForWriting(folder.get(), L"missing.csv", RelativeDisposition::kOpenExisting));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::GetLastError());

    // true makes the new entry a folder, which FolderExists then confirms.
    EXPECT_TRUE(OpenRelative(folder.get(), L"sub", FILE_LIST_DIRECTORY, kShareAll, RelativeDisposition::kCreateNew,
                             true));
    EXPECT_TRUE(FolderExists(dir / L"sub\\"));

    // Every name that is not one plain entry is refused with ERROR_INVALID_NAME. This covers the
    // empty name, dot entries, names with either separator, a colon stream suffix and a drive.
    // kOpenOrCreate is used so that a name let through would have been created.
    for (const wchar_t* name : {L"", L".", L"..", L"..\\x", L"sub\\x", L"sub/x", L"x:stream", L"C:"}) {
        ::SetLastError(0);
        EXPECT_FALSE(OpenForWriting(folder.get(), name, RelativeDisposition::kOpenOrCreate))
            << std::string(name, name + wcslen(name));
        EXPECT_EQ(ERROR_INVALID_NAME, ::GetLastError()) << std::string(name, name + wcslen(name));
    }
}

// A link in the folder is opened as itself and refused: nothing is created or changed where it leads.
TEST(OpenRelative, RefusesSymbolicLinksToFilesAndFolders) {
    TempDir dir, elsewhere;
    ASSERT_TRUE(WriteFileBytes(elsewhere / L"victim.txt", "the victim's"));
    // A file link is made the same way as a folder link, only with a file as its target.
    const UnixFolderLink fileLink(dir / L"history.csv", elsewhere / L"victim.txt");
    ASSERT_TRUE(fileLink.made());
    const UnixFolderLink folderLink(dir / L"sub", elsewhere.path());
    ASSERT_TRUE(folderLink.made());
    // A link whose target is gone: opening it to create would make the target.
    ASSERT_TRUE(WriteFileBytes(elsewhere / L"created-through-the-link.txt", ""));
    const UnixFolderLink dangling(dir / L"dangling.csv", elsewhere / L"created-through-the-link.txt");
    ASSERT_TRUE(dangling.made());
    ASSERT_TRUE(::DeleteFileW((elsewhere / L"created-through-the-link.txt").c_str()));
    const UniqueFile folder = OpenFolderNoFollow(dir.path());
    ASSERT_TRUE(folder);

    // Both dispositions that would open an existing entry meet the link itself and report
    // ERROR_REPARSE_POINT_ENCOUNTERED.
    for (const auto disposition : {RelativeDisposition::kOpenExisting, RelativeDisposition::kOpenOrCreate}) {
        ::SetLastError(0);
        EXPECT_FALSE(OpenForWriting(folder.get(), L"history.csv", disposition));
        EXPECT_EQ(ERROR_REPARSE_POINT_ENCOUNTERED, ::GetLastError());
    }
    // kCreateNew fails because the name is already taken by the link. No error code is checked for
    // it.
    EXPECT_FALSE(OpenForWriting(folder.get(), L"history.csv", RelativeDisposition::kCreateNew));
    ::SetLastError(0);
    EXPECT_FALSE(OpenRelative(folder.get(), L"sub", FILE_LIST_DIRECTORY, kShareAll, RelativeDisposition::kOpenOrCreate,
                              true));
    EXPECT_EQ(ERROR_REPARSE_POINT_ENCOUNTERED, ::GetLastError());
    EXPECT_FALSE(OpenForWriting(folder.get(), L"dangling.csv", RelativeDisposition::kOpenOrCreate));

    // The victim's content is unchanged, so nothing was written through the file link.
    EXPECT_EQ("the victim's", ReadFileBytes(elsewhere / L"victim.txt"));
    EXPECT_FALSE(FileExists(elsewhere / L"created-through-the-link.txt"));
}

// A file with a second name elsewhere is refused unless asked otherwise.
TEST(OpenRelative, RefusesAHardLinkedFile) {
    TempDir dir, elsewhere;
    ASSERT_TRUE(WriteFileBytes(elsewhere / L"victim.txt", "the victim's"));
    // A Windows hard link is tried first, and if that call fails the link is made from the Unix
    // side instead.
    ASSERT_TRUE(::CreateHardLinkW((dir / L"history.csv").c_str(), (elsewhere / L"victim.txt").c_str(), nullptr) ||
                MakeUnixHardLink(dir / L"history.csv", elsewhere / L"victim.txt"));
    const UniqueFile folder = OpenFolderNoFollow(dir.path());
    ASSERT_TRUE(folder);

    ::SetLastError(0);
    // A file with more than one name is refused with ERROR_TOO_MANY_LINKS when hard links are
    // refused.
    EXPECT_FALSE(OpenForWriting(folder.get(), L"history.csv", RelativeDisposition::kOpenOrCreate));
    EXPECT_EQ(ERROR_TOO_MANY_LINKS, ::GetLastError());
    // With refuseHardLinks false, the same file opens. Opening it for writing alone leaves the
    // shared content untouched.
    EXPECT_TRUE(OpenForWriting(folder.get(), L"history.csv", RelativeDisposition::kOpenExisting, false));
    EXPECT_EQ("the victim's", ReadFileBytes(elsewhere / L"victim.txt"));
}

TEST(DeleteByHandle, DeletesTheFileOrEmptyFolderItIsOpenOn) {
    TempDir dir;
    const UniqueFile folder = OpenFolderNoFollow(dir.path());
    ASSERT_TRUE(folder);
    {
        // The file is opened with DELETE and no sharing, and it is deleted while the handle is
        // still open. The inner block closes the handle before existence is checked.
        const UniqueFile file = OpenRelative(folder.get(), L"gone.txt", DELETE | FILE_WRITE_DATA, 0,
                                             RelativeDisposition::kCreateNew);
        ASSERT_TRUE(file);
        EXPECT_TRUE(DeleteByHandle(file.get()));
    }
    EXPECT_FALSE(FileExists(dir / L"gone.txt"));
    {
        // A newly made empty folder opened with DELETE can be removed by its handle in the same
        // way.
        const UniqueFile sub = OpenRelative(folder.get(), L"sub", DELETE, 0, RelativeDisposition::kCreateNew, true);
        ASSERT_TRUE(sub);
        EXPECT_TRUE(DeleteByHandle(sub.get()));
    }
    EXPECT_FALSE(FolderExists(dir / L"sub\\"));
    {
        const UniqueFile kept = OpenRelative(folder.get(), L"kept.txt", FILE_WRITE_DATA, kShareAll,
                                             RelativeDisposition::kCreateNew);
        ASSERT_TRUE(kept);
        // Without DELETE access the handle cannot delete, and the file stays.
        EXPECT_FALSE(DeleteByHandle(kept.get())) << "opened without DELETE";
    }
    EXPECT_TRUE(FileExists(dir / L"kept.txt"));
}

}  // namespace
}  // namespace vandrel::test
