// The write run without a window: its preparation and its worker part driven through a test host against
// the stand-in library and virtual transmitters, for what cannot be reached from outside: devices that
// change between the preparation and the write, a picked image changed between its check and its copy, and
// a file that stops answering.
#include "app/write_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "common/background_work.h"
#include "common/dispatching_wait.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "resources/resource.h"
#include "secure_files/real_path.h"
#include "tests/package/package_test_support.h"
#include "tests/support/driving.h"
#include "tests/support/firmware_policy.h"
#include "tests/support/firmware_signing.h"
#include "tests/support/stalling_files.h"
#include "tests/support/stand_in_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_transmitter_client.h"
#include "tests/workspace/workspace_test_support.h"
#include "workspace/housekeeping.h"
#include "workspace/secure_workspace.h"

namespace vandrel::test {
namespace {

// The window a run reports to, as the test sees it: the lines it was given, the progress posts, the
// stand-in library's binding.
class TestHost : public RunHost {
public:
    TestHost(UpgradeLibrary* library, std::wstring logFolder, MessagePump& pump)
        : library_(library), logFolder_(std::move(logFolder)), pump_(pump) {}
    MessagePump& Pump() override { return pump_; }
    void ShowLine(const std::wstring& line) override {
        const std::lock_guard<std::mutex> lock(guard_);
        lines_.push_back(line);
    }
    void PostProgress(bool writing) override { (writing ? starts : stops)++; }
    UpgradeLibrary* Library() override { return library_; }
    std::wstring LibraryLogFolder() override { return logFolder_; }

    std::vector<std::wstring> Lines() {
        const std::lock_guard<std::mutex> lock(guard_);
        return lines_;
    }
    std::atomic<int> starts{0}, stops{0};

private:
    UpgradeLibrary* library_;
    std::wstring logFolder_;
    MessagePump& pump_;
    std::mutex guard_;
    std::vector<std::wstring> lines_;
};

class WriteRunTest : public StandInTest {
protected:
    TestHost Host(MessagePump& pump = NoPump()) { return TestHost(binding.get(), logs.path(), pump); }
};

// What the devices become between the preparation (one version 1 transmitter) and the worker's scan.
struct WorkerCase {
    const char* name;
    const wchar_t* atTheWrite;  // plug options of the device there at the write; null: none
    bool keepTheFirst;          // the version 1 device stays plugged
    Outcome what;
    const wchar_t* code;
    const wchar_t* why;  // the box's second paragraph begins so; null: "Write failed" alone
    std::vector<std::wstring> lastLines;
};

TEST_F(WriteRunTest, EachWayTheWorkersWriteEndsHasItsOwnCodeBoxAndLines) {
    const WorkerCase cases[] = {
        {"written", nullptr, true, Outcome::kWritten, L"written", nullptr, {L"Download firmware...", L"Download firmware ok"}},
        {"device gone", nullptr, false, Outcome::kWriteNoDevice, L"write-no-device",
         L"The transmitter was not found when the write was to begin.", {L"No found device!"}},
        {"no upgradable mode", L"--pid 0x110B --mode 3", false, Outcome::kWriteNoUpgradableDevice,
         L"write-no-upgradable-device", L"The transmitter was found, but not in a mode", {L"No found device to upgrade!"}},
        {"other product", L"--pid 0x110F --upgrade-ms 50", false, Outcome::kWriteOtherProduct, L"write-other-product",
         L"When the write was to begin, only a transmitter of another hardware version than V1,",
         {L"No found device with product id 0x110B to upgrade: the image is for V1, nothing was written."}},
        {"library failure", L"--pid 0x110B --fail-upgrade --upgrade-ms 50", false, Outcome::kWriteFailed, L"write-failed",
         nullptr, {L"Download firmware failed!", L"The upgrade library gave error code 29."}},
    };
    TempDir folder;
    const std::wstring image = folder / L"fw.img";
    ASSERT_TRUE(WriteFileBytes(image, std::string(70000, 'i')));
    for (const WorkerCase& c : cases) {
        SCOPED_TRACE(c.name);
        PluggedDevices plugged;
        const std::wstring first = plugged.Plug(L"--pid 0x110B --upgrade-ms 50");
        ASSERT_FALSE(first.empty());
        TestHost host = Host();
        WriteRun run(image, host);
        ASSERT_FALSE(run.Prepare().has_value()) << "prepared for the version 1 device";
        if (!c.keepTheFirst) {
            ASSERT_TRUE(plugged.Unplug(first));
        }
        const std::wstring second = c.atTheWrite ? plugged.Plug(c.atTheWrite) : std::wstring();
        ASSERT_EQ(c.atTheWrite == nullptr, second.empty());

        const RunOutcome outcome = run.Write();
        EXPECT_EQ(c.what, outcome.what);
        EXPECT_STREQ(c.code, OutcomeCode(outcome));
        const std::wstring text = OutcomeText(outcome);
        if (c.why) {
            EXPECT_EQ(0u, text.find(L"Write failed\n\n" + std::wstring(c.why))) << ::testing::PrintToString(text);
            EXPECT_NE(std::wstring::npos, text.find(L" Nothing was written.\n")) << ::testing::PrintToString(text);
        } else {
            EXPECT_EQ(c.what == Outcome::kWritten ? L"Write successful" : L"Write failed", text);
        }
        EXPECT_EQ(L"Message", OutcomeCaption(outcome));
        const std::vector<std::wstring> lines = host.Lines();
        ASSERT_GE(lines.size(), c.lastLines.size());
        EXPECT_EQ(c.lastLines, std::vector<std::wstring>(lines.end() - c.lastLines.size(), lines.end()));
        EXPECT_EQ(lines, run.Record().TakeLines()) << "the run keeps the lines it showed";
        const bool wrote = c.what == Outcome::kWritten || c.what == Outcome::kWriteFailed;
        EXPECT_EQ(wrote ? 1 : 0, host.starts.load()) << "the progress display runs only while the device is written";
        EXPECT_EQ(host.starts.load(), host.stops.load());
        EXPECT_EQ(c.what == Outcome::kWriteFailed ? DWORD{ERROR_WRITE_FAULT} : DWORD{0}, outcome.libraryError);
        ListedDevice listed;
        if (!second.empty()) {
            ASSERT_TRUE(FindListedDevice(second, listed));
            EXPECT_FALSE(listed.written) << "a device of another product, or one that failed, holds no image";
        }
        EXPECT_TRUE(binding->IsInitialized()) << "the library is made ready for the next run";
        EXPECT_TRUE(FileExists(image)) << "the user's own image stays";
    }
}

// A signed image picked while no transmitter was there to judge it against: the preparation goes on as for
// any picked image, and the worker writes it only into a transmitter of the hardware version it is signed
// for, also one plugged after the preparation; into another it writes nothing.
TEST_F(WriteRunTest, ASignedImageGoesOnlyIntoATransmitterOfItsVersionAlsoOnePluggedAfterThePreparation) {
    struct Case {
        const char* name;
        const wchar_t* atTheWrite;
        Outcome what;
        const wchar_t* code;
        const wchar_t* signature;  // the history's column
        const wchar_t* lastLine;
    };
    const Case cases[] = {
        {"its version", L"--pid 0x110B --upgrade-ms 50", Outcome::kWritten, L"written", L"vandrel-test-key",
         L"Download firmware ok"},
        {"another version", L"--pid 0x110F --upgrade-ms 50", Outcome::kSignedForOtherVersion,
         L"signed-for-other-version", L"not valid", nullptr},
    };
    TempDir folder;
    const std::wstring image = folder / L"fw.img";
    ASSERT_TRUE(WriteFileBytes(image, std::string(70000, 'i')));
    ASSERT_TRUE(SignFirmwareFile(image, AsImage(1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluggedDevices plugged;
        TestHost host = Host();
        WriteRun run(image, host);
        ASSERT_FALSE(run.Prepare().has_value()) << "no transmitter yet: nothing to judge the image against";
        const std::wstring device = plugged.Plug(c.atTheWrite);
        ASSERT_FALSE(device.empty());

        const RunOutcome outcome = run.Write();
        EXPECT_EQ(c.what, outcome.what);
        EXPECT_STREQ(c.code, OutcomeCode(outcome));
        EXPECT_EQ(c.signature, run.Record().fields.signature);
        const std::vector<std::wstring> lines = host.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(std::wstring::npos, lines.front().find(L"as an image for V1 and verified.")) << "the verdict heads them";
        if (c.lastLine) {
            EXPECT_EQ(c.lastLine, lines.back());
        } else {
            EXPECT_EQ(image + L".sig signs the file as an image for V1, and the transmitter is V2.",
                      lines.back().substr(lines.back().find(image)));
            EXPECT_EQ(0u, OutcomeText(outcome).find(L"The image is signed for V1, and the transmitter is V2: " + image +
                                                    L" is not written into it. Nothing was written."))
                << ::testing::PrintToString(OutcomeText(outcome));
            EXPECT_EQ(0, host.starts.load()) << "the library was never asked to write";
        }
        ListedDevice listed;
        ASSERT_TRUE(FindListedDevice(device, listed));
        EXPECT_EQ(c.what == Outcome::kWritten, listed.written);
        EXPECT_TRUE(binding->IsInitialized()) << "the library is made ready for the next run";
    }
}

// The picked image is emptied after it was found non-empty, just before its copy (the name of the secure
// copy is the second name the preparing thread makes): the copy of 0 bytes is refused, never written.
std::wstring g_emptiedImage;
DWORD g_preparingThread = 0;
int g_namesMade = 0;
bool g_emptied = false;
std::wstring EmptyTheImageBeforeItsCopy() {
    // On the preparing thread, one name for the run folder, then the secure copy's (the decoys' names are
    // made on a thread of their own).
    if (::GetCurrentThreadId() == g_preparingThread && ++g_namesMade == 2) g_emptied = WriteFileBytes(g_emptiedImage, "");
    return NewNameDigits();
}

TEST_F(WriteRunTest, APickedImageCannotBeChangedBetweenItsCheckAndItsCopy) {
    const std::wstring device = devices.Plug(L"--pid 0x110B --upgrade-ms 50");
    ASSERT_FALSE(device.empty());
    TempDir folder;
    g_emptiedImage = folder / L"fw_V1.img";
    g_preparingThread = ::GetCurrentThreadId();
    g_namesMade = 0;
    const std::string image(70000, '1');
    ASSERT_TRUE(WriteFileBytes(g_emptiedImage, image));
    TestHost host = Host();
    WriteRun run(g_emptiedImage, host);
    {
        const NameDigitsOverride names(&EmptyTheImageBeforeItsCopy);
        ASSERT_FALSE(run.Prepare().has_value());
    }
    EXPECT_EQ(2, g_namesMade) << "the run made its names as this test expects";
    EXPECT_FALSE(g_emptied) << "the picked image is held from its check to the end of its copy";
    EXPECT_EQ(Outcome::kWritten, run.Write().what);
    ListedDevice listed;
    ASSERT_TRUE(FindListedDevice(device, listed));
    EXPECT_TRUE(listed.written);
    EXPECT_EQ(image, ReadFileBytes(VirtualFlashPath(device)));
}

// Turns the link above the workspace to another folder the first time the run waits once it has made its
// folder, as a program of the user could at that moment (an oplock on any file the run opens pauses it
// where that program likes).
class LinkTurningPump : public MessagePump {
public:
    LinkTurningPump(UnixFolderLink& link, std::wstring realBase, std::wstring elsewhere)
        : link_(link), realBase_(std::move(realBase)), elsewhere_(std::move(elsewhere)) {}
    void Pump() override { TurnOnce(); }
    DWORD Wait(HANDLE handle, DWORD timeoutMs) override {
        TurnOnce();
        return NoPump().Wait(handle, timeoutMs);
    }
    void Sleep(DWORD ms) override {
        TurnOnce();
        NoPump().Sleep(ms);
    }
    std::atomic<bool> turned{false};

private:
    void TurnOnce() {
        if (!turned && !ListEntries(realBase_).empty()) turned = link_.TurnTo(elsewhere_);
    }
    UnixFolderLink& link_;
    std::wstring realBase_, elsewhere_;
};

// Local AppData leads through a link of the user's (a moved profile folder), and the user turns it to a
// folder of their own right after the run made its folder: the run goes on in what it judged and holds.
// Nothing is unpacked, copied or read through the turned link, no workspace is made anew there, and the
// device gets the genuine image.
TEST_F(WriteRunTest, ALinkAboveTheWorkspaceTurnedMidRunChangesNothingTheRunUses) {
    TempDir real, users;
    LinkedLocalAppData local(real.path());
    ASSERT_TRUE(local.made());
    UnixFolderLink& link = local.link();
    const std::wstring realBase = local.RealBase();
    ASSERT_EQ(realBase, GetWorkspaceBaseFolder()) << "the base is named by its final path";

    TempDir content;
    const std::string image(70000, '1');
    ASSERT_TRUE(WriteFileBytes(content / L"fw_V1.img", image));
    ASSERT_TRUE(WriteFileBytes(content / L"fw_V2.img", std::string(70000, '2')));
    TempDir packages;
    const std::wstring package = packages / L"firmware.bin";
    ASSERT_EQ(0, MakePackage(content.path(), package, kPackagePassword));
    const std::wstring picked = content / L"fw_V1.img";

    for (const std::wstring& firmware : {package, picked}) {
        SCOPED_TRACE(::testing::PrintToString(firmware));
        ASSERT_TRUE(link.TurnTo(real.path()));
        PluggedDevices plugged;
        const std::wstring device = plugged.Plug(L"--pid 0x110B --upgrade-ms 50");
        ASSERT_FALSE(device.empty());
        LinkTurningPump pump(link, realBase, users.path());
        TestHost host = Host(pump);
        WriteRun run(firmware, host);
        const Refusal refusal = run.Prepare();
        ASSERT_TRUE(pump.turned) << "the link was turned while the run prepared";
        ASSERT_FALSE(refusal.has_value()) << ::testing::PrintToString(OutcomeText(*refusal));
        EXPECT_EQ(0u, run.SecureImagePath().find(realBase)) << "the copy is in the folder judged";
        EXPECT_EQ(Outcome::kWritten, run.Write().what);
        EXPECT_EQ(image, ReadFileBytes(VirtualFlashPath(device)));
        EXPECT_TRUE(ListEntries(users.path()).empty()) << "nothing reached the user's folder";
        EXPECT_EQ(realBase, GetWorkspaceBaseFolder()) << "no workspace is made anew behind the turned link";
    }
}

// Notes whether the carried 7-Zip was ever in the workspace while the run waited.
class SevenZipWatch : public MessagePump {
public:
    void Pump() override { Look(); }
    DWORD Wait(HANDLE handle, DWORD timeoutMs) override {
        Look();
        return NoPump().Wait(handle, timeoutMs);
    }
    void Sleep(DWORD ms) override {
        Look();
        NoPump().Sleep(ms);
    }
    std::atomic<bool> seen{false};

private:
    void Look() {
        if (FileExists(GetWorkspaceBaseFolder() + L"7z.exe")) seen = true;
    }
};

// Where the machine requires signed firmware, 7-Zip reads nothing the signature has not vouched for: a
// signed package changed after its signing is refused before 7-Zip is even written out, and the genuine
// one is written.
TEST_F(WriteRunTest, UnderThePolicyThePackageIsCheckedBeforeSevenZipReadsIt) {
    const FirmwarePolicyGuard policy;
    ASSERT_TRUE(policy.set());
    const std::wstring device = devices.Plug(L"--pid 0x110B --upgrade-ms 50");
    ASSERT_FALSE(device.empty());
    TempDir content, packages;
    ASSERT_TRUE(WriteFileBytes(content / L"fw_V1.img", std::string(70000, '1')));
    const std::wstring package = packages / L"firmware.bin";
    ASSERT_EQ(0, MakePackage(content.path(), package, kPackagePassword));
    ASSERT_TRUE(SignFirmwareFile(package, AsPackage()));
    const std::string genuine = ReadFileBytes(package);

    struct Case {
        const char* name;
        std::string bytes;
        bool written;
    };
    for (const Case& c : {Case{"changed after signing", genuine + "x", false}, Case{"genuine", genuine, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(package, c.bytes));
        CleanWorkspace();
        SevenZipWatch pump;
        TestHost host = Host(pump);
        WriteRun run(package, host);
        const Refusal refusal = run.Prepare();
        if (c.written) {
            ASSERT_FALSE(refusal.has_value()) << ::testing::PrintToString(OutcomeText(*refusal));
            EXPECT_EQ(Outcome::kWritten, run.Write().what);
        } else {
            run.Discard();
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(Outcome::kFirmwareNotGenuine, refusal->what);
            EXPECT_FALSE(pump.seen) << "7-Zip was written out before the verdict";
        }
        ListedDevice listed;
        ASSERT_TRUE(FindListedDevice(device, listed));
        EXPECT_EQ(c.written, listed.written);
    }
}

// From its check to the library's end with it, the secure copy is held: nobody may write, rename or
// delete it, while the library still opens it to read it.
TEST_F(WriteRunTest, TheSecureCopyIsHeldAgainstWritersAndDeletersUntilTheLibraryHasLetGo) {
    const std::wstring device = devices.Plug(L"--pid 0x110B --upgrade-ms 50");
    ASSERT_FALSE(device.empty());
    TempDir folder;
    const std::string image(70000, '1');
    ASSERT_TRUE(WriteFileBytes(folder / L"fw_V1.img", image));
    TestHost host = Host();
    WriteRun run(folder / L"fw_V1.img", host);
    ASSERT_FALSE(run.Prepare().has_value());
    const std::wstring copy = run.SecureImagePath();
    ASSERT_FALSE(copy.empty());

    const UniqueFile writer(::CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer) << "no writer beside the held copy";
    EXPECT_FALSE(::DeleteFileW(copy.c_str()));
    EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, ::GetLastError());
    EXPECT_EQ(Outcome::kWritten, run.Write().what);
    EXPECT_EQ(image, ReadFileBytes(VirtualFlashPath(device)));
    EXPECT_FALSE(FileExists(copy)) << "gone once the library let go";
}

// A picked image or a package on a share or a disk that stops answering: the preparing thread keeps its
// window answering, and once nothing has been read for the stall limit the run ends, saying so; nothing is
// written.
class StallingFileTest : public WriteRunTest {
protected:
    void WriteFromAStalledFile(const wchar_t* name) {
        std::string why;
        const StallingFiles stalling = FindStallingFiles(why);
        if (stalling.mount.empty()) GTEST_SKIP() << why;
        const std::wstring device = devices.Plug(L"--pid 0x110B --upgrade-ms 50");
        ASSERT_FALSE(device.empty());
        constexpr DWORD kLimitMs = 3000;
        const DWORD previousLimit = SetStallLimitMs(kLimitMs);
        const ScopeExit restore([&] { SetStallLimitMs(previousLimit); });
        ::DeleteFileW(stalling.release.c_str());
        TempDir content;
        ASSERT_TRUE(WriteFileBytes(content / L"fw_V1.img", std::string(70000, '1')));
        ASSERT_TRUE(WriteFileBytes(stalling.source + L"fw_V1.img", std::string(70000, '1')));
        ASSERT_EQ(0, MakePackage(content.path(), stalling.source + L"firmware.bin", kPackagePassword));

        // A window of the preparing thread's, asked from another thread inside the stall, as a user's
        // clicks and the system's repaints would ask the dialog.
        const HWND window = ::CreateWindowExW(0, L"STATIC", L"preparing", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window);
        const ScopeExit destroy([&] { ::DestroyWindow(window); });
        bool answered = false;
        std::thread asker([&, target = window] {
            ::Sleep(1000);
            wchar_t title[64] = {};
            DWORD_PTR copied = 0;
            answered = ::SendMessageTimeoutW(target, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(title), SMTO_ABORTIFHUNG,
                                             1000, &copied) != 0;
        });
        DispatchingPump pump;
        TestHost host = Host(pump);
        const std::wstring path = stalling.mount + name;
        WriteRun run(path, host);
        const ULONGLONG started = ::GetTickCount64();
        Refusal refusal = run.Prepare();
        run.Discard();
        const ULONGLONG took = ::GetTickCount64() - started;
        asker.join();
        // What was left waiting on the file ends now.
        WriteFileBytes(stalling.release, "");
        EXPECT_TRUE(answered) << "the window answered while the file stalled";
        // Told once nothing moved for the limit: a helper stuck in its read, and what it holds, are not
        // waited for a second time.
        EXPECT_LT(took, kLimitMs + kLimitMs / 2 + 1000) << "the run ended " << took << " ms after the click";
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(Outcome::kFileStopped, refusal->what);
        EXPECT_EQ(0u, OutcomeText(*refusal).find(L"The firmware file " + path + L" stopped answering"));
        ListedDevice listed;
        ASSERT_TRUE(FindListedDevice(device, listed));
        EXPECT_FALSE(listed.written);
    }
};

TEST_F(StallingFileTest, APickedImageThatStopsAnsweringEndsTheRunWhileTheWindowAnswers) {
    WriteFromAStalledFile(L"fw_V1.img");
}

TEST_F(StallingFileTest, APackageThatStopsAnsweringEndsTheRunWhileTheWindowAnswers) {
    WriteFromAStalledFile(L"firmware.bin");
}

}  // namespace
}  // namespace vandrel::test
