#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "workspace/housekeeping.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"
#include "workspace/secure_workspace.h"

namespace vandrel::test {
namespace {

// The name of a folder path that ends in a backslash.
std::wstring FolderName(const std::wstring& folder) {
    const std::wstring trimmed = folder.substr(0, folder.size() - 1);
    return trimmed.substr(trimmed.rfind(L'\\') + 1);
}

std::wstring UtcStamp() {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    return Format(L"%04u%02u%02u%02u%02u%02u%03u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
}

using WorkspaceBaseFolder = WorkspaceTest;

TEST_F(WorkspaceBaseFolder, IsQuorraUpgradeInLocalAppDataAndIsMadeWhenMissing) {
    wchar_t localAppData[MAX_PATH] = {};
    ASSERT_EQ(S_OK, ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData));
    EXPECT_EQ(std::wstring(localAppData) + L"\\QuorraUpgrade\\", base());

    ForgetWorkspaceBaseFolder();
    ASSERT_TRUE(::RemoveDirectoryW(base().c_str()));
    EXPECT_EQ(base(), GetWorkspaceBaseFolder());
    EXPECT_TRUE(FolderExists(base()));
}

// A base folder that is a link to another folder is refused, and nothing inside that folder is touched:
// the tool takes the next free name beside it.
TEST_F(WorkspaceBaseFolder, ALinkIsRefusedForTheNextNameBesideIt) {
    TempDir target;
    ASSERT_TRUE(WriteFileBytes(target / L"keep.txt", "the user's"));
    ForgetWorkspaceBaseFolder();
    ASSERT_TRUE(::RemoveDirectoryW(base().c_str()));
    const UnixFolderLink link(base(), target.path());
    ASSERT_TRUE(link.made());
    const std::wstring first = WithoutTrailingBackslash(base()) + L".1\\";
    const std::wstring second = WithoutTrailingBackslash(base()) + L".2\\";
    ASSERT_FALSE(FolderExists(first) || FolderExists(second)) << "left from an earlier run";
    TempDir other;
    const UnixFolderLink alsoALink(first, other.path());
    ASSERT_TRUE(alsoALink.made());

    EXPECT_EQ(second, GetWorkspaceBaseFolder());
    EXPECT_TRUE(FolderExists(second));
    EXPECT_EQ(std::vector<std::wstring>{L"keep.txt"}, ListEntries(target.path()));
    EXPECT_TRUE(ListEntries(other.path()).empty());
    EXPECT_TRUE(IsInWorkspace(GetRunFolder().Path()));
    EXPECT_FALSE(IsInWorkspace(base() + L"keep.txt")) << "the refused folder's content is no part of it";

    ForgetWorkspaceBaseFolder();
    RemoveTree(second);
}

// A program of the user made the base folder before the tool's first start (plain CreateDirectoryW: the
// user as owner, no label) and left a file in it. The tool does not take it, nor touches anything in it:
// it works in the next name beside it, and takes that again at its next start.
TEST_F(WorkspaceBaseFolder, AFolderTheUserMadeBeforehandIsNotUsed) {
    ForgetWorkspaceBaseFolder();
    ASSERT_TRUE(::RemoveDirectoryW(base().c_str()));
    ASSERT_TRUE(::CreateDirectoryW(base().c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(base() + L"planted.txt", "the user's"));
    const std::wstring next = WithoutTrailingBackslash(base()) + L".1\\";
    ASSERT_FALSE(FolderExists(next)) << "left from an earlier run";

    EXPECT_EQ(next, GetWorkspaceBaseFolder());
    CleanWorkspace();
    EXPECT_EQ(std::vector<std::wstring>{L"planted.txt"}, ListEntries(base()));
    EXPECT_EQ("the user's", ReadFileBytes(base() + L"planted.txt"));
    EXPECT_FALSE(IsInWorkspace(base() + L"planted.txt"));
    ForgetWorkspaceBaseFolder();
    EXPECT_EQ(next, GetWorkspaceBaseFolder()) << "the folder the tool made is taken again, not set aside";

    ForgetWorkspaceBaseFolder();
    RemoveTree(next);
}

// While the tool runs, its base folder is held against renaming (Windows keeps to that; Wine does not).
// Should it be renamed away and a link put in its place all the same, the link is not taken for it.
TEST_F(WorkspaceBaseFolder, AFolderSwappedForALinkWhileHeldIsNotUsed) {
    const std::wstring moved = WithoutTrailingBackslash(base()) + L".moved-" + NewNameDigits();
    if (!::MoveFileW(WithoutTrailingBackslash(base()).c_str(), moved.c_str()))
        GTEST_SKIP() << "the held folder cannot be renamed here, as on Windows";
    TempDir victim;
    ASSERT_TRUE(WriteFileBytes(victim / L"keep.txt", "the user's"));
    const UnixFolderLink link(base(), victim.path());
    ASSERT_TRUE(link.made());

    const std::wstring now = GetWorkspaceBaseFolder();
    EXPECT_NE(base(), now);
    CleanWorkspace();
    EXPECT_EQ(std::vector<std::wstring>{L"keep.txt"}, ListEntries(victim.path()));
    ForgetWorkspaceBaseFolder();
    RemoveTree(now);
    RemoveTree(WithTrailingBackslash(moved));
}

using RunFolders = WorkspaceTest;

// Each run makes a folder of its own, named by a GUID, and holds it: nobody can rename or remove it
// while the run lasts, and it goes through the run's handle.
TEST_F(RunFolders, EachRunMakesAGuidNamedFolderOfItsOwnThatItHoldsUntilItRemovesIt) {
    RunFolder first = GetRunFolder();
    const RunFolder second = GetRunFolder();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::wstring path = first.Path();
    EXPECT_NE(path, second.Path());
    EXPECT_EQ(base(), path.substr(0, base().size()));
    EXPECT_TRUE(IsUpperHex(FolderName(path), 32)) << FolderName(path);
    EXPECT_EQ(2u, ListEntries(base()).size());

    EXPECT_FALSE(::RemoveDirectoryW(path.c_str()));
    EXPECT_FALSE(::MoveFileW(WithoutTrailingBackslash(path).c_str(), (base() + L"moved").c_str()));
    ASSERT_TRUE(WriteFileBytes(path + L"fw_V1.img", "image"));
    first.Remove();
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(FolderExists(path));
    EXPECT_TRUE(FolderExists(second.Path()));
}

// Firmware is unpacked only into a folder made now with its own security: a folder of the chosen name
// that is there already (whoever made it) is never taken as the run folder, and the run is refused.
TEST_F(RunFolders, AFolderThatIsNotMadeNowIsNeverUsed) {
    NameDigitsOverride fixed([] { return std::wstring(L"0123456789ABCDEF0123456789ABCDEF"); });
    const std::wstring taken = base() + L"0123456789ABCDEF0123456789ABCDEF\\";
    ASSERT_TRUE(::CreateDirectoryW(taken.c_str(), nullptr));

    EXPECT_TRUE(GetRunFolder().empty());
}

TEST_F(RunFolders, WithoutGuidTheNameIsTheUtcTimeToTheMillisecond) {
    NameDigitsOverride noGuid([] { return std::wstring(); });
    const std::wstring before = UtcStamp();
    const RunFolder made = GetRunFolder();
    const std::wstring after = UtcStamp();
    const std::wstring folder = made.Path();

    const std::wstring name = FolderName(folder);
    ASSERT_EQ(17u, name.size()) << name;
    EXPECT_EQ(std::wstring::npos, name.find_first_not_of(L"0123456789")) << name;
    // Fixed-width digits compare like the times they stand for.
    EXPECT_LE(before, name);
    EXPECT_GE(after, name);
    EXPECT_EQ(base() + name + L"\\", folder);
    EXPECT_TRUE(FolderExists(folder));
}

// Local AppData leads through a link of the user's. The base is named by its final path from the start,
// and once the user turns the link elsewhere, the folders judged are still the ones used: nothing is made,
// written or removed behind the turned link, and no base is made anew there.
TEST_F(RunFolders, ALinkAboveTheBaseTurnedElsewhereChangesNothingTheToolUses) {
    TempDir real, users;
    ASSERT_TRUE(WriteFileBytes(users / L"keep.txt", "the user's"));
    LinkedLocalAppData local(real.path());
    ASSERT_TRUE(local.made());
    const std::wstring realBase = local.RealBase();
    ASSERT_EQ(realBase, GetWorkspaceBaseFolder());
    RunFolder run = GetRunFolder();
    ASSERT_FALSE(run.empty());

    ASSERT_TRUE(local.link().TurnTo(users.path()));
    EXPECT_EQ(realBase, GetWorkspaceBaseFolder());
    EXPECT_EQ(0u, run.Path().find(realBase));
    const RunFolder next = GetRunFolder();
    EXPECT_EQ(0u, next.Path().find(realBase));
    CleanWorkspace();
    run.Remove();
    EXPECT_EQ(std::vector<std::wstring>{L"keep.txt"}, ListEntries(users.path()));
}

}  // namespace
}  // namespace vandrel::test
