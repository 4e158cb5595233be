// Starting the tool's helper console programs (7-Zip, the driver tool) hidden, with their output dropped
// or going into a pipe, inside job objects that end them when the tool ends, however it ends.
#pragma once

#include <string>

#include "common/helper_environment.h"
#include "common/helper_job_limits.h"
#include "common/unique_handle.h"

namespace vandrel {

// What a helper may do: all the tool may (elevated), or only what the user may without elevation
// (MakeRestrictedToken), for a helper that opens untrusted input. A restricted helper is born into a job of
// its own with RestrictedHelperJobLimits and gets the system's environment (HelperEnvironment, with its
// folder as TEMP), not the tool's; one whose token, job or environment cannot be made is not started.
enum class HelperRights { kTools, kRestricted };

// Starts commandLine hidden, in folder, with an empty input and an output that is read and dropped as its
// standard handles and no other handle of this process inherited, as a helper of the tool; the process
// handle, or empty when it could not be started.
UniqueHandle StartHidden(const std::wstring& commandLine, const std::wstring& folder,
                         HelperRights rights = HelperRights::kTools);

// The same, with the program's standard output going into a pipe whose reading end comes back in
// output; the pipe ends when the program (and whatever it started) has ended.
UniqueHandle StartHiddenCapturing(const std::wstring& commandLine, const std::wstring& folder, UniqueFile& output,
                                  HelperRights rights = HelperRights::kTools);

// Reads a helper's output pipe to its end on a thread of its own, so that a helper with much to say never
// waits for its reader.
class OutputCollector {
public:
    explicit OutputCollector(UniqueFile pipe);
    ~OutputCollector();
    OutputCollector(const OutputCollector&) = delete;
    OutputCollector& operator=(const OutputCollector&) = delete;
    // Waits for the end of the output and hands over what was read. The output ends when every program
    // that could write into it has ended: call it once the helper has ended and EndHelpersNow has ended
    // whatever it started (nothing leaves the helpers' jobs), and it returns at once.
    std::string Take();
    // Whether the output ran past kMaxCollectedBytes: what lies beyond was read and dropped. Valid after Take.
    bool Truncated() const { return truncated_; }

    // At most this much of a helper's output is kept: what a helper prints comes from its input, which the
    // tool does not control.
    static constexpr size_t kMaxCollectedBytes = size_t{64} << 20;

private:
    UniqueFile pipe_;
    std::string text_;
    bool truncated_ = false;
    UniqueHandle thread_;
};

// Ends every process in the helpers' jobs (the shared one and each restricted helper's own: 7-Zip, and
// whatever it started) now, before the tool itself ends: once the unpacking is over, and at the end of the
// session, nothing may go on writing into the workspace.
void EndHelpersNow();

// A helper in a job of its own, which ends it (and whatever it started) when the job is closed, with the
// tool at the latest, unless it was let go first.
struct OwnJobHelper {
    UniqueHandle job;
    UniqueHandle process;
};

// Starts commandLine as StartHidden does, but born into a new kill-on-close job of its own rather than the
// helpers' job: for a helper that may have to be let go (see LetOutlastTheTool). Empty process (and job)
// when it could not be started; GetLastError then tells why.
// environment, when not empty, is the helper's whole environment (a block of "NAME=value" strings, each
// ended by a null, and one null more), see HelperEnvironment (common/helper_environment.h).
OwnJobHelper StartHiddenInOwnJob(const std::wstring& commandLine, const std::wstring& folder,
                                 const std::wstring& environment = std::wstring());

// Every helper is in its job before it runs a line of its own: born there where the system can, else
// started suspended and put there; one that cannot be put there is ended and its start fails (no handle,
// GetLastError tells why).
// For the tests: replaces that second way (null: AssignProcessToJobObject) and makes every start take it;
// the previous one.
using JobAssignment = BOOL(WINAPI*)(HANDLE job, HANDLE process);
JobAssignment SetJobAssignment(JobAssignment assign);

// Lets the helper in job go on when the job (or the tool) ends: for a helper that must not be stopped
// halfway, such as a driver installer past its time limit. True when the job no longer ends it.
bool LetOutlastTheTool(HANDLE job);

}  // namespace vandrel
