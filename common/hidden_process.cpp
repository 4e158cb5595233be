#include "common/hidden_process.h"

#include "common/restricted_token.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Windows 10's attribute for a child born into a job; the tool targets Windows 7 and finds out at run time
// whether the system knows it.
#ifndef PROC_THREAD_ATTRIBUTE_JOB_LIST
#define PROC_THREAD_ATTRIBUTE_JOB_LIST 0x2000D
#endif

namespace vandrel {

namespace {

// A test's replacement of the step that puts a started helper into its job; null: the system's. Told by
// null rather than by comparing with the system function's address, which a static initializer may take
// through the import's stub and the code through its import entry: the two need not be equal.
JobAssignment g_assignToJob = nullptr;

BOOL AssignToJob(HANDLE job, HANDLE process) {
    return g_assignToJob ? g_assignToJob(job, process) : ::AssignProcessToJobObject(job, process);
}

// A process attribute list: the only handles a child inherits, and the job it is born into.
class StartupAttributes {
public:
    StartupAttributes(std::vector<HANDLE> handles, HANDLE job) : handles_(std::move(handles)), job_(job) {
        const DWORD count = (handles_.empty() ? 0 : 1) + (job_ ? 1 : 0);
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        buffer_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (count == 0 || size == 0 || !::InitializeProcThreadAttributeList(list, count, 0, &size)) return;
        list_ = list;
        if (!handles_.empty() &&
            !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            Reset();
            return;
        }
        // Windows before 10 knows no job list: the child is then put into the job after its start (as it is
        // when a test replaces that step).
        jobListed_ = job_ && !g_assignToJob &&
                     ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_,
                                                 nullptr, nullptr);
    }
    ~StartupAttributes() { Reset(); }
    StartupAttributes(const StartupAttributes&) = delete;
    StartupAttributes& operator=(const StartupAttributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
    bool inheritsOnlyTheHandles() const { return list_ && !handles_.empty(); }
    // Whether the child is born in the job, with no moment outside it.
    bool bornInTheJob() const { return list_ && jobListed_; }

private:
    void Reset() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
        list_ = nullptr;
        jobListed_ = false;
    }

    std::vector<HANDLE> handles_;
    HANDLE job_;
    std::vector<char> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool jobListed_ = false;
};

// A job that ends every program in it when its last handle is closed; empty when the system refuses.
UniqueHandle MakeKillOnCloseJob() {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return UniqueHandle();
    return job;
}

// The job of the tool's helpers. Its handle is closed only when the process ends, and then the system
// ends every program still in it: no helper goes on writing decrypted firmware with nobody left to
// delete it.
HANDLE HelperJob() {
    static std::once_flag made;
    static HANDLE job = nullptr;
    std::call_once(made, [] { job = MakeKillOnCloseJob().release(); });  // kept until the process ends
    return job;
}

// The jobs of restricted helpers that have not been ended yet: each one's job is its own (a limit of one
// process each), and all of them end with the helpers' job.
std::mutex g_restrictedJobsGuard;
std::vector<UniqueHandle> g_restrictedJobs;

// A new job for one restricted helper, kept until the helpers are ended; null when the system refuses
// its limits, and the helper is then not started.
HANDLE NewRestrictedHelperJob() {
    UniqueHandle job = MakeJobWithLimits(RestrictedHelperJobLimits());
    if (!job) return nullptr;
    const std::lock_guard<std::mutex> lock(g_restrictedJobsGuard);
    g_restrictedJobs.push_back(std::move(job));
    return g_restrictedJobs.back().get();
}

// Quiet standard handles for a helper whose output nobody reads: an input that ends at once and an output
// that a thread of its own reads and drops, so that the helper never waits for a reader or a password, and
// gets no console.
struct QuietHandles {
    UniqueFile input;
    UniqueFile output;
};

DWORD WINAPI DropOutput(LPVOID pipe) {
    const UniqueFile reading(static_cast<HANDLE>(pipe));
    char block[4096];
    DWORD read = 0;
    while (::ReadFile(reading.get(), block, sizeof block, &read, nullptr) && read > 0) {
    }
    return 0;  // the pipe has ended: every program that could write into it has ended
}

QuietHandles MakeQuietHandles() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    QuietHandles quiet;
    if (!::CreatePipe(&reading, &writing, &inheritable, 0)) return quiet;
    quiet.input.reset(reading);
    ::CloseHandle(writing);  // nothing is ever written: the helper reads the end of its input at once
    if (!::CreatePipe(&reading, &writing, &inheritable, 0)) return QuietHandles();
    UniqueFile dropped(reading);
    quiet.output.reset(writing);
    ::SetHandleInformation(dropped.get(), HANDLE_FLAG_INHERIT, 0);
    // Detached: it ends with the pipe, or with the tool for a helper let go past its time limit.
    const UniqueHandle thread(::CreateThread(nullptr, 0, DropOutput, dropped.get(), 0, nullptr));
    if (!thread) return QuietHandles();  // unread, a helper with much to say would wait for ever
    dropped.release();
    return quiet;
}

// Starts commandLine hidden in folder with the standard handles given (inheritable, and the only handles
// the child inherits), in job from its first instruction: a tool ended at any moment leaves no helper
// behind, not even one that was just being started. GetLastError tells why when it fails.
UniqueHandle StartWithHandles(const std::wstring& commandLine, const std::wstring& folder, HelperRights rights,
                              HANDLE input, HANDLE output, HANDLE error, HANDLE job,
                              std::wstring environment = std::wstring()) {
    UniqueHandle token;
    if (rights == HelperRights::kRestricted) {
        token = MakeRestrictedToken();
        job = NewRestrictedHelperJob();
        // The system's variables, as the driver tool gets them: none that a program of the user set in the
        // tool's environment (a PATH of the user's folders) reaches the parser, and its TEMP is its folder.
        environment = HelperEnvironment(folder);
        if (!token || !job || environment.empty()) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return UniqueHandle();
        }
    }
    if (!job) {  // the helpers' job could not be made: no helper runs outside a job
        ::SetLastError(ERROR_ACCESS_DENIED);
        return UniqueHandle();
    }
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {input, output, error})
        if (handle && std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) inherited.push_back(handle);
    const StartupAttributes attributes(inherited, job);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    // A restricted helper's job admits one process: no room for a console host, so it gets no console at
    // all (its standard handles are pipes).
    DWORD flags = rights == HelperRights::kRestricted ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    if (!environment.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
    void* const block = environment.empty() ? nullptr : const_cast<wchar_t*>(environment.data());
    const bool redirected = attributes.inheritsOnlyTheHandles();
    if (redirected) {
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = error;
    }
    if (attributes.get()) {
        startup.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // Held until it is in the job, where it cannot be born there.
    if (!attributes.bornInTheJob()) flags |= CREATE_SUSPENDED;
    PROCESS_INFORMATION info{};
    // A token made from this process's own needs no privilege to be given to its child.
    const BOOL created =
        token ? ::CreateProcessAsUserW(token.get(), nullptr, writable.data(), nullptr, nullptr, redirected, flags,
                                       block, folder.c_str(), &startup.StartupInfo, &info)
              : ::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, redirected, flags, block, folder.c_str(),
                                 &startup.StartupInfo, &info);
    if (!created) {
        const DWORD error = ::GetLastError();
        ::SetLastError(error);  // kept past the clean-up of the attributes and handles
        return UniqueHandle();
    }
    ProcessHandles started(info);
    if (!attributes.bornInTheJob()) {
        // A helper outside its job would outlive the tool and, restricted, run without its limits: one that
        // cannot be put there never runs a line of its own (it is still suspended), and its start failed.
        if (!AssignToJob(job, started.process.get())) {
            const DWORD error = ::GetLastError();
            ::TerminateProcess(started.process.get(), ERROR_CANCELLED);
            ::SetLastError(error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error);
            return UniqueHandle();
        }
        ::ResumeThread(started.thread.get());
    }
    return std::move(started.process);
}

struct Collecting {
    HANDLE pipe;
    std::string* text;
    bool* truncated;
};

// Reads the pipe to its end, keeping at most kMaxCollectedBytes: the rest is read, so that the helper
// never waits on a full pipe, and dropped.
DWORD WINAPI CollectOutput(LPVOID param) {
    const std::unique_ptr<Collecting> collecting(static_cast<Collecting*>(param));
    char block[4096];
    DWORD read = 0;
    while (::ReadFile(collecting->pipe, block, sizeof block, &read, nullptr) && read > 0) {
        const size_t room = OutputCollector::kMaxCollectedBytes - collecting->text->size();
        collecting->text->append(block, read < room ? read : room);
        if (read > room) *collecting->truncated = true;
    }
    return 0;
}

}  // namespace

OutputCollector::OutputCollector(UniqueFile pipe) : pipe_(std::move(pipe)) {
    if (!pipe_) return;
    auto* job = new Collecting{pipe_.get(), &text_, &truncated_};
    thread_.reset(::CreateThread(nullptr, 0, CollectOutput, job, 0, nullptr));
    if (!thread_) CollectOutput(job);  // inline, as a last resort (it takes the job either way)
}

OutputCollector::~OutputCollector() { Take(); }

std::string OutputCollector::Take() {
    if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    pipe_.reset();
    return std::move(text_);
}

// Its output goes to a pipe that is read and dropped: nobody sees it, and a console made to hold it costs a
// fifth of 7za's time under Wine.
UniqueHandle StartHidden(const std::wstring& commandLine, const std::wstring& folder, HelperRights rights) {
    const QuietHandles quiet = MakeQuietHandles();
    if (!quiet.input || !quiet.output) return UniqueHandle();
    return StartWithHandles(commandLine, folder, rights, quiet.input.get(), quiet.output.get(), quiet.output.get(),
                            HelperJob());
}

JobAssignment SetJobAssignment(JobAssignment assign) {
    const JobAssignment previous = g_assignToJob;
    g_assignToJob = assign;
    return previous;
}

void EndHelpersNow() {
    if (const HANDLE job = HelperJob()) ::TerminateJobObject(job, ERROR_CANCELLED);
    const std::lock_guard<std::mutex> lock(g_restrictedJobsGuard);
    for (const UniqueHandle& job : g_restrictedJobs) ::TerminateJobObject(job.get(), ERROR_CANCELLED);
    g_restrictedJobs.clear();
}

OwnJobHelper StartHiddenInOwnJob(const std::wstring& commandLine, const std::wstring& folder,
                                 const std::wstring& environment) {
    OwnJobHelper helper;
    helper.job = MakeKillOnCloseJob();
    const QuietHandles quiet = MakeQuietHandles();
    if (!helper.job || !quiet.input || !quiet.output) {
        helper.job.reset();
        return helper;
    }
    helper.process = StartWithHandles(commandLine, folder, HelperRights::kTools, quiet.input.get(), quiet.output.get(),
                                      quiet.output.get(), helper.job.get(), environment);
    const DWORD error = ::GetLastError();
    if (!helper.process) helper.job.reset();
    ::SetLastError(error);
    return helper;
}

bool LetOutlastTheTool(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};  // no limit, kill-on-close included
    return job && ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

UniqueHandle StartHiddenCapturing(const std::wstring& commandLine, const std::wstring& folder, UniqueFile& output,
                                  HelperRights rights) {
    const QuietHandles quiet = MakeQuietHandles();
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    if (!quiet.input || !quiet.output || !::CreatePipe(&reading, &writing, &inheritable, 0)) return UniqueHandle();
    UniqueFile readEnd(reading);
    const UniqueFile writeEnd(writing);
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle process = StartWithHandles(commandLine, folder, rights, quiet.input.get(), writeEnd.get(),
                                            quiet.output.get(), HelperJob());
    if (process) output = std::move(readEnd);
    return process;  // this side's writing end closes here: the pipe ends with the program's
}

}  // namespace vandrel
