#include "common/helper_job_limits.h"

namespace vandrel {

JobLimits RestrictedHelperJobLimits() {
    JobLimits limits;
    // No breakaway flag: whatever the helper starts stays in the job, and ends with it.
    limits.limitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                        JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.activeProcessLimit = 1;  // 7-Zip starts nothing; a taken-over one may start nothing either
    // Nothing of the tool's desktop: no window or hook handle of a process outside the job (the elevated
    // dialog's among them), no desktop switch, no global atoms, no system settings, no clipboard, no log-off.
    limits.uiRestrictions = JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                            JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                            JOB_OBJECT_UILIMIT_READCLIPBOARD | JOB_OBJECT_UILIMIT_WRITECLIPBOARD |
                            JOB_OBJECT_UILIMIT_EXITWINDOWS;
    return limits;
}

UniqueHandle MakeJobWithLimits(const JobLimits& limits) {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION extended{};
    extended.BasicLimitInformation.LimitFlags = limits.limitFlags;
    extended.BasicLimitInformation.ActiveProcessLimit = limits.activeProcessLimit;
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui{limits.uiRestrictions};
    if (!job ||
        !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &extended, sizeof extended) ||
        !::SetInformationJobObject(job.get(), JobObjectBasicUIRestrictions, &ui, sizeof ui))
        return UniqueHandle();
    return job;
}

JobLimits ReadJobLimits(HANDLE job) {
    JobLimits limits;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION extended{};
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
    if (::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &extended, sizeof extended, nullptr)) {
        limits.limitFlags = extended.BasicLimitInformation.LimitFlags;
        limits.activeProcessLimit = extended.BasicLimitInformation.ActiveProcessLimit;
    }
    if (::QueryInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui, nullptr))
        limits.uiRestrictions = ui.UIRestrictionsClass;
    return limits;
}

}  // namespace vandrel
