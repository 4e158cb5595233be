// The limits of a restricted helper's job: what 7-Zip, reading a file any program of the user could have
// made, may do on the elevated tool's machine and desktop.
#pragma once

#include <windows.h>

#include "common/unique_handle.h"

namespace vandrel {

// What a restricted helper's job allows.
struct JobLimits {
    DWORD limitFlags = 0;          // JOB_OBJECT_LIMIT_*
    DWORD activeProcessLimit = 0;
    DWORD uiRestrictions = 0;      // JOB_OBJECT_UILIMIT_*
};

// The limits of a restricted helper's job: it ends with the job, holds one process and no more (no
// breakaway), and may use nothing of the desktop it shares with the elevated tool (no handles of windows
// outside the job, desktops, global atoms, system settings, clipboard, log-off).
JobLimits RestrictedHelperJobLimits();

// A new job with limits; empty when the system refuses any of them.
UniqueHandle MakeJobWithLimits(const JobLimits& limits);

// The limits the system keeps for job; zeros for what it cannot read back.
JobLimits ReadJobLimits(HANDLE job);

}  // namespace vandrel
