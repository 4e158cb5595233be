// Everything the user is told, as a value: how a write run, a version read, a start or a driver step
// ended, and the values its message needs. The subsystems return it; the application and the dialog alone
// turn it into what the user sees (and a run's history code), each through the one table in run_outcome.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/dialog_output.h"

namespace vandrel {

enum class Outcome {
    // A write run's end.
    kWritten,
    kWriteFailed,
    kWriteNotStarted,
    // A write run refused before the device was written.
    kNoFirmwareSelected,
    kLibraryNotLoaded,
    kLibraryNotInitialized,
    kUnsupportedFormat,
    kFirmwareNotFound,        // path
    kPackageNotHeld,          // path
    kImageNotHeld,            // path: a picked image that cannot be held for its copy
    kExtractorNotWritten,
    kExtractorNotStarted,
    kExtractionFailed,        // exitCode
    kExtractionDiskFull,      // path: the workspace base
    kNoDevice,
    kSeveralVersionsAttached,
    kNoImageForVersion,       // hardwareVersion
    kImagesDiffer,            // hardwareVersion, names
    kEntryRenamed,            // names: the package's name, path: the name 7-Zip gave it
    kEmptyImage,
    kSecureFileFailed,
    kCopyFailed,
    kCopyDiskFull,            // path: the workspace base
    kImageChanged,            // expectedBytes, bytes
    kImageNotWhole,           // names: the image's name in the package, expected/actual bytes and CRCs
    // A version read's end.
    kVersionRead,             // text: the version's characters
    kVersionNotLoaded,
    kVersionNoDevice,
    kVersionNotSupported,
    // Rows added later, at the end.
    kFileStopped,  // path: a picked image or package whose reads stopped answering
    // A package beyond the limits of what the tool unpacks, refused from its listing: bytes is what the
    // listing says, expectedBytes the limit.
    kPackageTooManyEntries,
    kPackageTooDeep,
    kPackageTooLarge,
    // How the worker's write ended when it did not write: each its own code, its box "Write failed" with why.
    kWriteNoDevice,            // no device at all when the write was to begin
    kWriteNoUpgradableDevice,  // none in a mode the library can write in
    // hardwareVersion: the image's; only devices of another product were there.
    kWriteOtherProduct,

    // Told at start-up, at the driver steps and at the binding (no run, no history record).
    kInstanceLockHeld,        // path: the lock's name
    kInstanceStarting,        // the running tool shows one of its start-up boxes and has no dialog yet
    kLocationRemote,          // path: the folder on another computer
    kTempFolderUnset,         // the system names no temporary folder
    kLocalAppDataUnset,       // the shell names no Local AppData folder
    kWorkspaceUntrusted,      // path: the work folder
    kLibraryNotExtracted,
    kLibraryNotLoadable,      // path: the copy, exitCode: the loader's error, text: the system's message for it
    kDriverToolMissing,
    kPreInstallFailed,
    kPreUninstallFailed,
    kPreUninstallFailedAgain,
    kBindingFailed,           // path: the library copy
    // 7-Zip's end, where it is not the extraction's exit code.
    kListingFailed,           // exitCode: the listing's
    kExitCodeUnknown,
    // The firmware's signature (package/firmware_authenticity.h), judged before anything is written.
    kFirmwareNotGenuine,      // path: the signature file, which does not vouch for the firmware
    kUnsignedRefused,         // path: the firmware, which has none while the machine requires one
    // A valid signature that vouches for another use of the file (package/firmware_signature.h, kind).
    kSignedAsPackage,         // path: the firmware, picked as an image
    kSignedAsImage,           // path: the firmware, a package run; hardwareVersion: the signed one
    kSignedForOtherVersion,   // path: the image; hardwareVersion: the signed one, deviceHardwareVersion
    kSignatureWithoutKind,    // path: the image, whose signature is of the first format
    kLastOutcome = kSignatureWithoutKind,  // run_outcome.cpp's table ends with it
};

struct RunOutcome {
    Outcome what = Outcome::kWriteFailed;
    std::wstring path;
    std::wstring names;
    std::wstring text;
    int hardwareVersion = 0;
    // The hardware version of the device the run found, where it differs from the one above.
    int deviceHardwareVersion = 0;
    uint64_t expectedBytes = 0;
    uint64_t bytes = 0;
    uint32_t expectedCrc = 0;
    uint32_t crc = 0;
    DWORD exitCode = 0;
    // The upgrade library's error code for a failed write (its last error), 0 when it gave none.
    DWORD libraryError = 0;
};

// An outcome that needs no value.
inline RunOutcome OutcomeOf(Outcome what) {
    RunOutcome outcome;
    outcome.what = what;
    return outcome;
}

// An outcome about one file or folder.
inline RunOutcome OutcomeWithPath(Outcome what, const std::wstring& path) {
    RunOutcome outcome = OutcomeOf(what);
    outcome.path = path;
    return outcome;
}

// A step's result: nothing when it went through, else the outcome that ends the run.
using Refusal = std::optional<RunOutcome>;

// What the user is told, in the user-interface language: the box's text, its caption (empty for the
// application's name) and icon.
std::wstring OutcomeText(const RunOutcome& outcome);
std::wstring OutcomeCaption(const RunOutcome& outcome);
UINT OutcomeIcon(const RunOutcome& outcome);
// Whether the box's text goes into the message list too (the list is hidden, the box says it to the user).
bool OutcomeIsAlsoALine(const RunOutcome& outcome);
// The history's code for it, in English: written, write-failed, no-device, ...
const wchar_t* OutcomeCode(const RunOutcome& outcome);

// The one way the user is told: the line (where the table wants one), then the box, on output (the
// dialog's, owned by its window; or OwnerlessOutput, before any window exists).
void TellOutcome(const RunOutcome& outcome, DialogOutput& output);
// Its two halves, for a run's end, which writes the history record between them.
void TellOutcomeLine(const RunOutcome& outcome, DialogOutput& output);
void ShowOutcomeBox(const RunOutcome& outcome, DialogOutput& output);

// Boxes owned by no window, lines dropped (there is no message list yet): for the start's refusals.
class OwnerlessOutput : public DialogOutput {
public:
    void AppendLine(const std::wstring&) override {}
    int ShowMessageBox(const std::wstring& text, const wchar_t* caption, UINT type) override {
        return ::MessageBoxW(nullptr, text.c_str(), caption, type);
    }
};

}  // namespace vandrel
