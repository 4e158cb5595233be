#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/image_selection.h"
#include "package/package_unpacking.h"
#include "tests/package/unpack_and_tell.h"
#include "common/text.h"
#include "resources/resource.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "tests/common/token_facts.h"
#include "tests/package/package_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/workspace_test_support.h"
#include "upgrade/target_device.h"
#include "workspace/secure_workspace.h"

namespace vandrel::test {
namespace {

const wchar_t kCaption[] = L"7z Extraction Failed";
const wchar_t kNo7zaText[] =
    L"Built-in 7za cannot be extracted or written to the secure directory.\n"
    L"Please make sure that the resource IDR_7ZA_EXE is correctly embedded, and the current user has write "
    L"permission to %LOCALAPPDATA%\\QuorraUpgrade\\<GUID>.";

std::wstring ExitCodeText(const wchar_t* code) {
    return std::wstring(L"Extraction failed (7za exit code=") + code +
           L"). Please verify the password or file integrity.";
}

const FileTree kFirmware = {
    {L"fw_V0.img", std::string(3000, '0')},
    {L"fw_V1.img", std::string(5000, '1')},
    {L"images for v2\\deep\\fw_V2.img", std::string(70000, '2')},
    {L"readme.txt", "not an image"},
};

// A workspace of its own (the real base folder moved aside), a fresh run folder, and packages made
// from kFirmware in a folder whose path holds blanks.
class UnpackPackageTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (HasFatalFailure()) return;
        NewRunFolder();
        ASSERT_TRUE(WriteTree(content_.path(), kFirmware));
        packages_ = packageDir_ / L"firmware packages\\";
        ASSERT_TRUE(::CreateDirectoryW(packages_.c_str(), nullptr));
    }

    // A package of kFirmware under packages_, made with the password.
    std::wstring Package(const std::wstring& name, const std::wstring& password = kPackagePassword) {
        const std::wstring package = packages_ + name;
        EXPECT_EQ(0, MakePackage(content_.path(), package, password));
        return package;
    }

    void ExpectOneBox(const std::wstring& text) {
        ASSERT_EQ(1u, output_.boxes.size());
        EXPECT_EQ(text, output_.boxes[0].text);
        EXPECT_EQ(kCaption, output_.boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), output_.boxes[0].type);
    }

    void TearDown() override {
        folder_ = RunFolder();
        WorkspaceTest::TearDown();
    }
    // A new run folder, held as a run holds it, for what follows; its path.
    std::wstring NewRunFolder() {
        folder_ = GetRunFolder();
        run_ = folder_.Path();
        return run_;
    }

    TempDir content_;
    TempDir packageDir_;
    std::wstring packages_;
    RunFolder folder_;
    std::wstring run_;
    RecordingOutput output_;
};

TEST_F(UnpackPackageTest, UnpacksThePackageIntoTheRunFolderAndNowhereElse) {
    const std::wstring package = Package(L"quorra firmware 1.2.bin");

    ASSERT_TRUE(UnpackAndTell(package, folder_, output_));

    EXPECT_TRUE(output_.boxes.empty());
    EXPECT_TRUE(output_.lines.empty());
    EXPECT_TRUE(ReadTree(run_) == kFirmware);
    // The run folder (given with its trailing backslash) and the extractor; nothing beside them.
    std::vector<std::wstring> expected = {run_.substr(base().size(), run_.size() - base().size() - 1),
                                          L"7z.exe", L"7z.dll"};
    std::vector<std::wstring> entries = ListEntries(base());
    std::sort(expected.begin(), expected.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(expected, entries);
}

TEST_F(UnpackPackageTest, UnpackedImageIsFoundForTheDevice) {
    ASSERT_TRUE(UnpackAndTell(Package(L"pkg.7z"), folder_, output_));
    std::wstring image;
    ASSERT_EQ(ImageChoice::kChosen, FindImageForHardwareVersion(run_, L"*.img", HardwareVersionOf(0x110F), image));
    EXPECT_EQ(run_ + L"images for v2\\deep\\fw_V2.img", image);
    EXPECT_TRUE(ReadFileBytes(image) == kFirmware.at(L"images for v2\\deep\\fw_V2.img"));
}

TEST_F(UnpackPackageTest, SamePackageUnpacksAgainIntoEachNewRunFolder) {
    const std::wstring package = Package(L"pkg.bin");
    ASSERT_TRUE(UnpackAndTell(package, folder_, output_));
    const std::wstring first = run_;
    const std::wstring second = NewRunFolder();
    ASSERT_TRUE(UnpackAndTell(package, folder_, output_));
    // And once more into the same folder: 7za overwrites without asking.
    ASSERT_TRUE(UnpackAndTell(package, folder_, output_));

    EXPECT_TRUE(output_.boxes.empty());
    EXPECT_TRUE(ReadTree(first) == kFirmware);
    EXPECT_TRUE(ReadTree(second) == kFirmware);
}

// A package deeper than MAX_PATH characters unpacks as an image at such a path is copied: both are held
// by the one hold of a picked file.
TEST_F(UnpackPackageTest, APackageAtAPathLongerThanMaxPathUnpacks) {
    const std::wstring made = Package(L"pkg.bin");
    std::wstring folder = packages_;
    while (folder.size() < 340) {
        folder += std::wstring(60, L'f') + L"\\";
        ASSERT_TRUE(::CreateDirectoryW(ExtendedPath(folder).c_str(), nullptr));
    }
    const std::wstring package = folder + L"quorra firmware.bin";
    ASSERT_GT(package.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(::MoveFileW(made.c_str(), ExtendedPath(package).c_str()));

    EXPECT_TRUE(UnpackAndTell(package, folder_, output_));

    EXPECT_EQ(std::vector<RecordingOutput::Box>(), output_.boxes);
    EXPECT_TRUE(ReadTree(run_) == kFirmware);
    // Removed here: the temporary folder's own clean-up goes by plain paths.
    ::DeleteFileW(ExtendedPath(package).c_str());
    while (folder.size() > packages_.size()) {
        ::RemoveDirectoryW(ExtendedPath(folder).c_str());
        folder.erase(folder.find_last_of(L'\\', folder.size() - 2) + 1);
    }
}

TEST_F(UnpackPackageTest, PackageThatCannotBeOpenedShowsTheExitCode) {
    struct Case {
        const wchar_t* name;
        std::wstring path;
    };
    const std::wstring good = Package(L"good.bin");
    const std::string bytes = ReadFileBytes(good);
    ASSERT_TRUE(WriteFileBytes(packages_ + L"truncated.bin", bytes.substr(0, bytes.size() / 2)));
    const Case cases[] = {
        {L"wrong password", Package(L"other password.bin", L"not_the_built_in_one")},
        {L"truncated", packages_ + L"truncated.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring run = NewRunFolder();
        output_.boxes.clear();

        EXPECT_FALSE(UnpackAndTell(c.path, folder_, output_));

        ExpectOneBox(ExitCodeText(L"2"));
        EXPECT_EQ(0u, ReadTree(run).count(L"fw_V1.img"));
    }
}

// A package deeper than any firmware package is refused from its listing, with the box that says why,
// and what 7-Zip began to unpack meanwhile goes (a deep tree keeps the file system busy for minutes).
TEST_F(UnpackPackageTest, APackageDeeperThanTheLimitIsRefusedAndLeavesNothing) {
    std::wstring deepPath;
    for (uint64_t level = 0; level < kMaxPackageDepth; ++level) deepPath += L"d\\";
    TempDir deep;
    ASSERT_TRUE(WriteTree(deep.path(), {{deepPath + L"fw_V1.img", "one"}, {L"fw_V0.img", "zero"}}));
    const std::wstring package = packages_ + L"deep.bin";
    ASSERT_EQ(0, MakePackage(deep.path(), package, kPackagePassword));

    EXPECT_FALSE(UnpackAndTell(package, folder_, output_));

    ASSERT_EQ(1u, output_.boxes.size());
    EXPECT_EQ(Format(LoadText(IDS_PACKAGE_TOO_DEEP).c_str(), kMaxPackageDepth + 1, kMaxPackageDepth),
              output_.boxes[0].text);
    EXPECT_EQ(LoadText(IDS_CAPTION_ERROR), output_.boxes[0].caption);
    EXPECT_TRUE(ReadTree(run_).empty());
}

BOOL WINAPI FailingExitCodeQuery(HANDLE, DWORD* exitCode) {
    *exitCode = 0;  // what a careless caller would take for success
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The listing is waited for first: its exit code is the first one asked for.
int g_queries = 0;
BOOL WINAPI ListingEndsWithTwo(HANDLE process, DWORD* exitCode) {
    if (g_queries++ > 0) return ::GetExitCodeProcess(process, exitCode);
    *exitCode = 2;
    return TRUE;
}

// 7-Zip's exit code is told as the extraction's only when the extraction gave it: an unreadable code, or
// a listing that failed after a whole extraction, say what happened instead.
TEST_F(UnpackPackageTest, AnUnreadableExitCodeOrAFailedListingIsToldAsSuch) {
    const std::wstring package = Package(L"pkg.bin");
    {
        const SeamOverride<ExitCodeQuery> failing(&SetExitCodeQuery, &FailingExitCodeQuery);
        EXPECT_FALSE(UnpackAndTell(package, folder_, output_));
        ExpectOneBox(LoadText(IDS_EXIT_CODE_UNKNOWN));
    }
    output_.boxes.clear();
    NewRunFolder();
    g_queries = 0;
    const SeamOverride<ExitCodeQuery> listingFails(&SetExitCodeQuery, &ListingEndsWithTwo);
    EXPECT_FALSE(UnpackAndTell(package, folder_, output_));
    ExpectOneBox(Format(LoadText(IDS_LISTING_FAILED).c_str(), 2ul));
    EXPECT_EQ(0u, output_.boxes[0].text.find(L"The firmware package was unpacked, but 7za could not list its contents (7za exit code=2)"));
}

TEST_F(UnpackPackageTest, ExtractorThatCannotBeWrittenShowsTheResourceMessage) {
    const std::wstring package = Package(L"pkg.bin");
    struct Case {
        const wchar_t* name;
        const wchar_t* file;
        bool folder;
    };
    // A planted file held open cannot be replaced (Wine as root would write into a read-only one). The
    // program is useless without its DLL: either one not in place stops the run.
    for (const Case& c : {Case{L"a folder in place of 7z.exe", L"7z.exe", true},
                          Case{L"a planted 7z.exe in use", L"7z.exe", false},
                          Case{L"a folder in place of 7z.dll", L"7z.dll", true},
                          Case{L"a planted 7z.dll in use", L"7z.dll", false}}) {
        SCOPED_TRACE(c.name);
        const std::wstring extractor = base() + c.file;
        UniqueFile held;
        if (c.folder) {
            ASSERT_TRUE(::CreateDirectoryW(extractor.c_str(), nullptr));
        } else {
            ASSERT_TRUE(WriteFileBytes(extractor, "MZ planted"));
            held = LockFile(extractor);
            ASSERT_TRUE(held);
        }
        output_.boxes.clear();

        EXPECT_FALSE(UnpackAndTell(package, folder_, output_));

        ExpectOneBox(kNo7zaText);
        EXPECT_TRUE(ReadTree(run_).empty());
        held.reset();
        for (const wchar_t* name : {L"7z.exe", L"7z.dll"})  // what was planted, and what was written beside it
            if (!::DeleteFileW((base() + name).c_str())) ::RemoveDirectoryW((base() + name).c_str());
    }
}

// A package that cannot be held against writing is never given to 7-Zip: what it lists and what it
// extracts could be two different files.
TEST_F(UnpackPackageTest, PackageThatCannotBeHeldEndsTheRunBeforeTheExtractor) {
    const std::wstring inUse = Package(L"in use.bin");
    const UniqueFile writer(::CreateFileW(inUse.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(::CreateDirectoryW((packages_ + L"folder.bin").c_str(), nullptr));
    struct Case {
        const wchar_t* name;
        std::wstring path;
        UINT told;
        const wchar_t* caption;
    };
    for (const Case& c : {Case{L"missing", packages_ + L"missing.bin", IDS_FIRMWARE_NOT_FOUND, L"File Not Found"},
                          Case{L"open for writing by another program", inUse, IDS_PACKAGE_NOT_HELD, kCaption},
                          Case{L"a folder", packages_ + L"folder.bin", IDS_PACKAGE_NOT_HELD, kCaption}}) {
        SCOPED_TRACE(c.name);
        output_.boxes.clear();

        EXPECT_FALSE(UnpackAndTell(c.path, folder_, output_));

        ASSERT_EQ(1u, output_.boxes.size());
        EXPECT_EQ(Format(LoadText(c.told).c_str(), c.path.c_str()), output_.boxes[0].text);
        EXPECT_EQ(c.caption, output_.boxes[0].caption);
        EXPECT_TRUE(ReadTree(run_).empty());
        EXPECT_FALSE(FileExists(base() + L"7z.exe")) << "the extractor is not even written out";
    }
}

// A pump that, at every wait for a 7-Zip run, does what any program of the user could try on the
// package (write into it, rename it, delete it) and reads the run's token.
class ObservingPump : public MessagePump {
public:
    explicit ObservingPump(std::wstring package) : package_(std::move(package)) {}
    void Pump() override {}
    DWORD Wait(HANDLE handle, DWORD timeoutMs) override {
        if (::GetProcessId(handle) != 0) Observe(handle);
        return ::WaitForSingleObject(handle, timeoutMs);
    }
    void Sleep(DWORD ms) override { ::Sleep(ms); }

    int runs = 0;
    std::vector<std::string> tokens;
    std::vector<DWORD> tamperErrors;

private:
    void Observe(HANDLE process) {
        ++runs;
        UniqueHandle token;
        tokens.push_back(::OpenProcessToken(process, TOKEN_QUERY, token.put()) ? TokenFacts(token.get())
                                                                                : "unreadable");
        const UniqueFile writer(::CreateFileW(package_.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        tamperErrors.push_back(writer ? ERROR_SUCCESS : ::GetLastError());
        tamperErrors.push_back(::MoveFileExW(package_.c_str(), (package_ + L".old").c_str(), 0) ? ERROR_SUCCESS
                                                                                                 : ::GetLastError());
        tamperErrors.push_back(::DeleteFileW(package_.c_str()) ? ERROR_SUCCESS : ::GetLastError());
    }

    std::wstring package_;
};

std::string OwnIntegrity() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    const std::string facts = TokenFacts(token.get());
    return facts.substr(facts.find(" integrity="));
}

// From the click until both 7-Zip runs ended, the package is the tool's: nobody writes into it, renames
// it or deletes it. Both runs parse it with the user's rights only.
TEST_F(UnpackPackageTest, WhileSevenZipRunsThePackageIsHeldAndItRunsRestricted) {
    const std::wstring package = Package(L"held package.bin");
    ObservingPump pump(package);

    ASSERT_TRUE(UnpackAndTell(package, folder_, output_, nullptr, pump));

    EXPECT_TRUE(ReadTree(run_) == kFirmware);
    ASSERT_EQ(2, pump.runs) << "the extraction and the listing";
    for (const std::string& token : pump.tokens)
        EXPECT_EQ("administrators=deny-only privileges=SeChangeNotifyPrivilege" + OwnIntegrity(), token);
    for (DWORD error : pump.tamperErrors) EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
    EXPECT_TRUE(UniqueFile(::CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)))
        << "let go once both runs ended";
}

bool EveryVolumeIsRemote(HANDLE) { return true; }

// A package on another computer's volume is copied from the tool's own hold into the run folder, and 7-Zip
// reads that copy: a server cannot serve 7-Zip's opens other bytes than the tool read. What 7-Zip is given
// is the copy, held against writers, with the package's bytes, and the package unpacks from it.
TEST_F(UnpackPackageTest, APackageOnARemoteVolumeIsUnpackedFromItsHeldCopy) {
    const std::wstring package = Package(L"pkg.bin");
    const SeamOverride<RemoteVolumeQuery> remote(&SetRemoteVolumeQuery, &EveryVolumeIsRemote);
    std::wstring given;
    std::string givenBytes;
    bool writable = true;
    const Refusal refusal = UnpackPackage(package, folder_, output_, nullptr, NoPump(), [&](HANDLE read) {
        given = RealPathOf(read);
        givenBytes = ReadFileBytes(given);
        writable = static_cast<bool>(UniqueFile(::CreateFileW(given.c_str(), GENERIC_WRITE,
                                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                              nullptr, OPEN_EXISTING, 0, nullptr)));
        return Refusal();
    });

    ASSERT_FALSE(refusal.has_value()) << ::testing::PrintToString(OutcomeText(*refusal));
    const std::wstring name = given.substr(given.rfind(L'\\') + 1);
    EXPECT_EQ(run_ + name, given) << "the copy lies in the run folder";
    EXPECT_EQ(0u, name.find(L"package_"));
    EXPECT_EQ(ReadFileBytes(package), givenBytes);
    EXPECT_FALSE(writable) << "the copy is held against writers while 7-Zip reads it";
    FileTree unpacked = ReadTree(run_);
    unpacked.erase(name);
    EXPECT_TRUE(unpacked == kFirmware);
}

// A refusal before 7-Zip's start (the signature's verdict, where the machine requires signed firmware)
// ends the unpacking before 7-Zip has read a byte: 7-Zip is not even written out, and nothing is left in
// the run folder, the remote package's copy included.
TEST_F(UnpackPackageTest, ARefusalBeforeTheStartLeavesSevenZipUnwrittenAndNothingUnpacked) {
    const std::wstring package = Package(L"pkg.bin");
    for (const bool remoteVolume : {false, true}) {
        SCOPED_TRACE(remoteVolume ? "remote" : "local");
        const SeamOverride<RemoteVolumeQuery> volume(&SetRemoteVolumeQuery, remoteVolume ? &EveryVolumeIsRemote : nullptr);
        const Refusal refusal = UnpackPackage(package, folder_, output_, nullptr, NoPump(),
                                              [](HANDLE) { return Refusal(OutcomeOf(Outcome::kFirmwareNotGenuine)); });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(Outcome::kFirmwareNotGenuine, refusal->what);
        EXPECT_TRUE(ReadTree(run_).empty());
        EXPECT_FALSE(FileExists(base() + L"7z.exe"));
    }
}

// Without a run folder held, nothing is unpacked anywhere, and nothing is started.
TEST_F(UnpackPackageTest, WithoutARunFolderNothingIsUnpackedOrStarted) {
    const std::wstring package = Package(L"pkg.bin");
    folder_.Remove();

    EXPECT_FALSE(UnpackAndTell(package, folder_, output_));

    ASSERT_EQ(1u, output_.boxes.size());
    EXPECT_EQ(L"Failed to create secure temporary file.", output_.boxes[0].text);
    EXPECT_FALSE(FolderExists(run_));
    EXPECT_FALSE(FileExists(base() + L"7z.exe"));
}

}  // namespace
}  // namespace vandrel::test
