#include "driver/driver_install.h"

#include "common/hidden_process.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "secure_files/file_facts.h"
#include "workspace/embedded_files.h"
#include "workspace/secure_workspace.h"

namespace vandrel {

namespace {

constexpr wchar_t kPreInstallParameters[] = L"/i \"rockusb.inf\"";
constexpr wchar_t kPreUninstallParameters[] = L"/u \"VID_2207\" \"rockusb.inf\"";

DriverPackageExtractor g_extractor = &ExtractDriverPackage;

// Holds the driver package unchanged while driver_x64.exe runs with administrator rights (it loads
// DIFxAPI.dll and reads the package after its start); files found changed are written again once. kDone
// when it is held as carried; otherwise nothing may run, and a missing tool is told as such.
DriverStep HoldDriverPackageForRun(PinnedFiles& pinned) {
    if (PinDriverPackage(pinned)) return DriverStep::kDone;
    if (g_extractor() && PinDriverPackage(pinned)) return DriverStep::kDone;
    const std::wstring base = GetWorkspaceBaseFolder();
    if (base.empty() || !IsExistingFile(base + kDriverToolName)) return DriverStep::kToolMissing;
    return DriverStep::kFailed;
}

// Runs the driver tool with parameters, its package held, and adds the step's line.
DriverStep RunDriverStep(DialogOutput& output, MessagePump& pump, const wchar_t* parameters,
                         const wchar_t* succeeded, const wchar_t* failed) {
    PinnedFiles pinned;
    DriverStep step = HoldDriverPackageForRun(pinned);
    if (step == DriverStep::kDone)
        step = RunWorkspaceToolElevated(output, kDriverToolName, parameters, kDriverToolWaitMs, pump);
    output.AppendLine(step == DriverStep::kDone ? succeeded : failed);
    return step;
}

}  // namespace

DriverPackageExtractor SetDriverPackageExtractor(DriverPackageExtractor extractor) {
    const DriverPackageExtractor previous = g_extractor;
    g_extractor = extractor ? extractor : &ExtractDriverPackage;
    return previous;
}

DriverStep RunWorkspaceToolElevated(DialogOutput& output, const std::wstring& fileName,
                                    const std::wstring& parameters, DWORD waitMs, MessagePump& pump) {
    const std::wstring folder = GetWorkspaceBaseFolder();
    const std::wstring path = folder + fileName;
    if (folder.empty()) return DriverStep::kToolMissing;

    // The tool runs elevated already, so the driver tool is started directly rather than through the
    // shell's "runas": born suspended into a job of its own, so that no instruction of it runs outside
    // the job, and a tool killed mid-step ends it too. Its environment is the system's, not the user's
    // (which any program of the user can set), and its temporary files go into the base, which nothing
    // below the tool can write.
    const OwnJobHelper helper =
        StartHiddenInOwnJob(Format(L"\"%s\" %s", path.c_str(), parameters.c_str()), folder, HelperEnvironment(folder));
    if (!helper.process) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DriverStep::kToolMissing;
        // The line support staff know from earlier versions, which started the tool through the shell.
        output.AppendLine(Format(L"ShellExecuteEx failed (err=%lu)\r\n%s %s", error, path.c_str(), parameters.c_str()));
        return DriverStep::kFailed;
    }
    const UniqueHandle& process = helper.process;
    if (waitMs == 0) {
        LetOutlastTheTool(helper.job.get());  // not waited for: it finishes on its own
        return DriverStep::kDone;
    }

    // The dialog keeps answering while the driver tool works.
    if (pump.Wait(process.get(), waitMs) == WAIT_TIMEOUT) {
        // Left running, also after this tool ends: stopping a driver installer halfway could leave the
        // system worse off.
        LetOutlastTheTool(helper.job.get());
        output.AppendLine(L"[Driver] external process timeout.");
        return DriverStep::kFailed;
    }
    DWORD exitCode = 0;
    return ::GetExitCodeProcess(process.get(), &exitCode) && exitCode == 0 ? DriverStep::kDone : DriverStep::kFailed;
}

DriverStep PreInstallDriver(DialogOutput& output, MessagePump& pump) {
    if (!g_extractor()) {
        output.AppendLine(L"[Driver] Extract embedded files failed.");
        return DriverStep::kDone;
    }
    return RunDriverStep(output, pump, kPreInstallParameters, L"[Driver] Pre-install succeeded.",
                         L"[Driver] Pre-install failed or timed out.");
}

DriverStep PreUninstallDriver(DialogOutput& output, MessagePump& pump) {
    g_extractor();  // files still in place from the start are enough; a missing tool is reported below
    return RunDriverStep(output, pump, kPreUninstallParameters, L"[Driver] Pre-uninstall succeeded.",
                         L"[Driver] Pre-uninstall failed or timed out.");
}

}  // namespace vandrel
