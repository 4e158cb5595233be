#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hidden_process.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/common/token_facts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/driving.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/seam_override.h"


namespace vandrel {
namespace {

// 7za runs elevated from the tool: it must get none of the tool's handles, and its output must go
// nowhere rather than into a console made for it.
TEST(HiddenProcess, InheritsNoHandleOfTheStarterAndWritesItsOutputNowhere) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle readEnd, writeEnd;
    ASSERT_TRUE(::CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0));
    const test::TempDir folder;
    const std::wstring command = L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" " +
                                 std::to_wstring(reinterpret_cast<ULONG_PTR>(writeEnd.get()));

    const UniqueHandle process = StartHidden(command, folder.path());
    ASSERT_TRUE(process);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 30000));
    DWORD exitCode = 99;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(0u, exitCode) << "the child's output was a console, or writing to it failed";

    DWORD available = 1;
    ASSERT_TRUE(::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(0u, available) << "the child wrote into a handle it inherited";
}

// The facts of the probe's own token, as it reports them when started with rights.
std::string ProbeTokenFacts(HelperRights rights) {
    const test::TempDir folder;
    UniqueFile output;
    const UniqueHandle process = StartHiddenCapturing(
        L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" 0 token", folder.path(), output, rights);
    if (!process) return "not started";
    OutputCollector collected(std::move(output));
    std::string text = collected.Take();
    DWORD exitCode = 99;
    if (::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &exitCode) ||
        exitCode != 0)
        return "failed: " + text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string OwnTokenFacts() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return "unreadable";
    return test::TokenFacts(token.get());
}

// A helper that opens untrusted input runs as the user without elevation: Administrators only denies,
// no privilege but change-notify is left, and the integrity level is the tool's own. A helper started with
// the tool's rights keeps them.
TEST(HiddenProcess, RestrictedHelperRunsWithoutAdministratorsAndPrivilegesAtTheSameLevel) {
    const std::string own = OwnTokenFacts();
    const std::string integrity = own.substr(own.find(" integrity="));
    EXPECT_EQ("administrators=deny-only privileges=SeChangeNotifyPrivilege" + integrity,
              ProbeTokenFacts(HelperRights::kRestricted));
    EXPECT_EQ(own, ProbeTokenFacts(HelperRights::kTools));
}

TEST(HiddenProcess, AProgramThatIsNotThereGivesNoHandle) {
    const test::TempDir folder;
    EXPECT_FALSE(StartHidden(L"\"" + folder.path() + L"absent.exe\"", folder.path()));
    const OwnJobHelper helper = StartHiddenInOwnJob(L"\"" + folder.path() + L"absent.exe\"", folder.path());
    EXPECT_FALSE(helper.process);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
}

// Once an unpacking is over nothing 7-Zip started may live on; the helpers' job still takes the next one.
TEST(HiddenProcess, EndingTheHelpersEndsEveryOneAndLaterHelpersStillStart) {
    const test::TempDir folder;
    const std::wstring waiting = L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" --wait";
    const UniqueHandle first = StartHidden(waiting, folder.path());
    const UniqueHandle second = StartHidden(waiting, folder.path(), HelperRights::kRestricted);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EndHelpersNow();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(first.get(), 10000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(second.get(), 10000));

    const UniqueHandle later = StartHidden(waiting, folder.path());
    ASSERT_TRUE(later);
    BOOL inJob = FALSE;
    ASSERT_TRUE(::IsProcessInJob(later.get(), nullptr, &inJob));
    EXPECT_TRUE(inJob) << "a helper started after the others were ended is one of the tool's helpers again";
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(later.get(), 500));
    EndHelpersNow();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(later.get(), 10000));
}

// A helper in a job of its own is ended with the job (the tool killed mid-step), unless it was let go
// first (a driver installer past its time limit must be left to finish).
TEST(HiddenProcess, AHelperInItsOwnJobEndsWithTheJobUnlessLetGo) {
    const test::TempDir folder;
    const std::wstring command = L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" --wait";
    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go" : "held");
        OwnJobHelper helper = StartHiddenInOwnJob(command, folder.path());
        ASSERT_TRUE(helper.process);
        BOOL inJob = FALSE;
        ASSERT_TRUE(::IsProcessInJob(helper.process.get(), helper.job.get(), &inJob));
        EXPECT_TRUE(inJob);
        if (letGo) {
            ASSERT_TRUE(LetOutlastTheTool(helper.job.get()));
        }
        helper.job.reset();
        const DWORD waited = ::WaitForSingleObject(helper.process.get(), letGo ? 1000 : 10000);
        if (letGo) {
            EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), waited) << "a helper let go must outlive its job";
            ::TerminateProcess(helper.process.get(), 1);
        } else {
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waited) << "closing the job must end its helper";
        }
    }
}

// The restricted 7-Zip shares the elevated tool's desktop and integrity level: its job holds it alone,
// lets nothing break away, ends with the job and gives it nothing of the desktop.
TEST(HiddenProcess, ARestrictedHelpersJobHoldsOneProcessAndNothingOfTheDesktop) {
    const JobLimits decided = RestrictedHelperJobLimits();
    EXPECT_EQ(static_cast<DWORD>(JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS),
              decided.limitFlags & (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                    JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK));
    EXPECT_EQ(1u, decided.activeProcessLimit);
    const DWORD everyUiLimit = JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_DESKTOP |
                               JOB_OBJECT_UILIMIT_GLOBALATOMS | JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS |
                               JOB_OBJECT_UILIMIT_DISPLAYSETTINGS | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                               JOB_OBJECT_UILIMIT_WRITECLIPBOARD | JOB_OBJECT_UILIMIT_EXITWINDOWS;
    EXPECT_EQ(everyUiLimit, decided.uiRestrictions);

    const UniqueHandle job = MakeJobWithLimits(decided);
    ASSERT_TRUE(job) << "the system refused the limits";
    const JobLimits kept = ReadJobLimits(job.get());
    // Wine accepts job limits but keeps none of them (see docs/security.md); Windows reads them back.
    if (kept.limitFlags == 0 && kept.uiRestrictions == 0) GTEST_SKIP() << "the platform keeps no job limits";
    EXPECT_EQ(decided.limitFlags, kept.limitFlags);
    EXPECT_EQ(decided.activeProcessLimit, kept.activeProcessLimit);
    EXPECT_EQ(decided.uiRestrictions, kept.uiRestrictions);
}

// Each restricted helper is in a job, but not the one of the helpers with the tool's rights: the limit of
// one process is its own, so the extraction and the listing can run side by side.
TEST(HiddenProcess, RestrictedHelpersRunSideBySideEachInAJob) {
    const test::TempDir folder;
    const std::wstring waiting = L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" --wait";
    const UniqueHandle first = StartHidden(waiting, folder.path(), HelperRights::kRestricted);
    const UniqueHandle second = StartHidden(waiting, folder.path(), HelperRights::kRestricted);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    for (HANDLE process : {first.get(), second.get()}) {
        BOOL inJob = FALSE;
        ASSERT_TRUE(::IsProcessInJob(process, nullptr, &inJob));
        EXPECT_TRUE(inJob);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(process, 200)) << "both run";
    }
    EndHelpersNow();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(first.get(), 10000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(second.get(), 10000));
}

// A helper that waits for its input (7-Zip asking for a password) reads its end at once instead.
TEST(HiddenProcess, AHelperReadsTheEndOfItsInputAtOnce) {
    const test::TempDir folder;
    const std::wstring reading = L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" --read-input";
    for (const HelperRights rights : {HelperRights::kTools, HelperRights::kRestricted}) {
        const UniqueHandle process = StartHidden(reading, folder.path(), rights);
        ASSERT_TRUE(process);
        ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(process.get(), 10000));
        DWORD exitCode = 99;
        ASSERT_TRUE(::GetExitCodeProcess(process.get(), &exitCode));
        EXPECT_EQ(0u, exitCode) << "the input was not empty and ended";
    }
}


// The environment a helper started with the given start sees, as the probe writes it into report (one
// variable a line), with the user's PATH, TEMP and a setting of the user's planted in the tool's own.
struct SeenEnvironment {
    std::wstring lines;
    std::wstring userFolder;
};
SeenEnvironment EnvironmentSeenBy(const std::function<UniqueHandle(const std::wstring& command,
                                                                   const std::wstring& folder)>& start) {
    const test::TempDir folder;
    const test::ScopedEnvironment userPath(L"PATH", folder.path() + L";" + test::BinFolder());
    const test::ScopedEnvironment userTemp(L"TEMP", folder.path());
    const test::ScopedEnvironment userSetting(L"VANDREL_TEST_USER_SETTING", L"planted");
    const std::wstring report = folder / L"environment.txt";
    const UniqueHandle process =
        start(L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" --environment \"" + report + L"\"", folder.path());
    EXPECT_TRUE(process);
    if (!process) return {};
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(process.get(), 30000));
    const std::string bytes = test::ReadFileBytes(report);
    return {std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)), folder.path()};
}

// The system's PATH and none of the user's variables, and TEMP and TMP set to temp.
void ExpectTheSystemsEnvironment(const SeenEnvironment& seen, const std::wstring& temp) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));
    const std::wstring lower = AsciiLower(seen.lines);
    EXPECT_NE(std::wstring::npos, lower.find(L"\npath=" + AsciiLower(system))) << seen.lines;
    EXPECT_EQ(std::wstring::npos, lower.find(AsciiLower(seen.userFolder) + L";")) << "the user's PATH: " << seen.lines;
    EXPECT_NE(std::wstring::npos, seen.lines.find(L"\nTEMP=" + temp + L"\n")) << seen.lines;
    EXPECT_NE(std::wstring::npos, seen.lines.find(L"\nTMP=" + temp + L"\n")) << seen.lines;
    EXPECT_EQ(std::wstring::npos, seen.lines.find(L"VANDREL_TEST_USER_SETTING")) << seen.lines;
}

// The driver tool runs with the tool's rights: nothing of the user's environment (a PATH of the user's
// folders, a TEMP of the user's, anything else) reaches it, only the system's and a TEMP of the tool's.
TEST(HiddenProcess, AHelperGivenTheHelperEnvironmentSeesTheSystemsAndATempOfTheTools) {
    std::wstring toolsTemp;
    UniqueHandle job;  // kept until the helper has ended: closing it ends the helper
    const SeenEnvironment seen = EnvironmentSeenBy([&](const std::wstring& command, const std::wstring& folder) {
        toolsTemp = folder + L"tools-temp";
        const std::wstring environment = HelperEnvironment(toolsTemp);
        EXPECT_FALSE(environment.empty());
        OwnJobHelper helper = StartHiddenInOwnJob(command, folder, environment);
        job = std::move(helper.job);
        return std::move(helper.process);
    });
    ExpectTheSystemsEnvironment(seen, toolsTemp);
}

// 7-Zip, started restricted on the user's package, gets the system's environment as the driver tool does,
// not the elevated tool's (which a program of the user may have set), and its own folder as TEMP.
TEST(HiddenProcess, ARestrictedHelperSeesTheSystemsEnvironmentAndItsFolderAsTemp) {
    std::wstring helperFolder;
    for (const bool capturing : {false, true}) {
        SCOPED_TRACE(capturing ? "capturing its output" : "dropping its output");
        const SeenEnvironment seen = EnvironmentSeenBy([&](const std::wstring& command, const std::wstring& folder) {
            helperFolder = folder;
            UniqueFile output;
            return capturing ? StartHiddenCapturing(command, folder, output, HelperRights::kRestricted)
                             : StartHidden(command, folder, HelperRights::kRestricted);
        });
        ExpectTheSystemsEnvironment(seen, helperFolder);
    }
}

// Where the system cannot give a child its job at birth (Windows before 10), the helper is started
// suspended and put into its job; one that cannot be put there must never run on, outside the limits and
// the end that the job gives it. Where the system gives the job at birth that way is never taken, and the
// tool's own jobs accept every helper, so it is reached through its seam: an assignment that fails, which
// keeps a handle of the child it was handed so that the test sees it ended.
HANDLE g_refusedChild = nullptr;
BOOL WINAPI RefuseAssignment(HANDLE, HANDLE process) {
    ::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &g_refusedChild, SYNCHRONIZE, FALSE, 0);
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

TEST(HiddenProcess, AHelperThatCannotBePutIntoItsJobIsEndedBeforeItRunsAndItsStartFails) {
    const test::TempDir folder;
    const std::wstring report = folder / L"ran.txt";
    const std::wstring command =
        L"\"" + test::BinFolder() + L"hidden-process-probe.exe\" --environment \"" + report + L"\"";
    struct Case {
        const char* start;
        std::function<bool()> started;
    };
    const Case cases[] = {
        {"with the tool's rights", [&] { return static_cast<bool>(StartHidden(command, folder.path())); }},
        {"restricted", [&] { return static_cast<bool>(StartHidden(command, folder.path(), HelperRights::kRestricted)); }},
        {"in a job of its own", [&] { return static_cast<bool>(StartHiddenInOwnJob(command, folder.path()).process); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        g_refusedChild = nullptr;
        {
            const test::SeamOverride<JobAssignment> refused(&SetJobAssignment, &RefuseAssignment);
            EXPECT_FALSE(c.started());
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), ::GetLastError());
        }
        const UniqueHandle child(g_refusedChild);
        ASSERT_TRUE(child) << "the helper was started and handed to the assignment";
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(child.get(), 10000)) << "it was ended";
        EXPECT_FALSE(test::FileExists(report)) << "it ran a line of its own";
    }
    // Without the seam the same start puts it into its job and it runs.
    const OwnJobHelper helper = StartHiddenInOwnJob(command, folder.path());
    ASSERT_TRUE(helper.process);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(helper.process.get(), 30000));
    EXPECT_TRUE(test::FileExists(report));
}

}  // namespace
}  // namespace vandrel
