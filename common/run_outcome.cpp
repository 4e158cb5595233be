/*
 * Turns a RunOutcome into what the user and the history see. A table with one row per Outcome
 * gives each outcome's text id and the formatter that fills that text from the outcome's fields,
 * plus the box's caption and icon, whether the message list also gets the text, and the history's
 * code. A row is found by indexing the table with the outcome's value, and a compile-time check
 * keeps the rows in the enum's order. TellOutcome appends the line, when the row asks for one,
 * before it shows the box.
 */
#include "common/run_outcome.h"

#include "common/text.h"
#include "resources/resource.h"

namespace vandrel {

namespace {

using TextOf = std::wstring (*)(UINT textId, const RunOutcome& o);

// Plain ignores the outcome's fields and shows the loaded text as it is.
std::wstring Plain(UINT id, const RunOutcome&) { return LoadText(id); }
// Each formatter passes Format exactly the fields that its text's placeholders expect, in their
// order. A resource string edited to take other fields needs another formatter here, or its row
// must point to a different one.
std::wstring PathInText(UINT id, const RunOutcome& o) { return Format(LoadText(id).c_str(), o.path.c_str()); }
// The exit code goes to Format as it is stored. WithLoadError converts the same field to unsigned
// long first.
std::wstring WithExitCode(UINT id, const RunOutcome& o) { return Format(LoadText(id).c_str(), o.exitCode); }
std::wstring WithVersion(UINT id, const RunOutcome& o) { return Format(LoadText(id).c_str(), o.hardwareVersion); }
std::wstring WithVersionAndNames(UINT id, const RunOutcome& o) {
    return Format(LoadText(id).c_str(), o.hardwareVersion, o.names.c_str());
}
// Names come before the path, the reverse of the order in WithVersionAndNames, to suit
// IDS_ENTRY_RENAMED.
std::wstring WithNames(UINT id, const RunOutcome& o) {
    return Format(LoadText(id).c_str(), o.names.c_str(), o.path.c_str());
}
std::wstring WithVersionAndPath(UINT id, const RunOutcome& o) {
    return Format(LoadText(id).c_str(), o.hardwareVersion, o.path.c_str());
}
std::wstring WithVersionsAndPath(UINT id, const RunOutcome& o) {
    return Format(LoadText(id).c_str(), o.hardwareVersion, o.deviceHardwareVersion, o.path.c_str());
}
std::wstring WithSizes(UINT id, const RunOutcome& o) { return Format(LoadText(id).c_str(), o.expectedBytes, o.bytes); }
// Names the entry, then gives the expected size and CRC, then the size and CRC that were found.
std::wstring WithSizesAndCrcs(UINT id, const RunOutcome& o) {
    return Format(LoadText(id).c_str(), o.names.c_str(), o.expectedBytes, o.expectedCrc, o.bytes, o.crc);
}
// The size fields are reused here: bytes holds the count that was found and expectedBytes the
// limit. The package outcomes for too many entries, too deep and too large all share this
// formatter.
std::wstring WithCountAndLimit(UINT id, const RunOutcome& o) { return Format(LoadText(id).c_str(), o.bytes, o.expectedBytes); }
// The outcome's text is joined to the loaded prefix rather than passed through Format, so nothing
// in it is read as a placeholder.
std::wstring AfterPrefix(UINT id, const RunOutcome& o) { return LoadText(id) + o.text; }
// exitCode carries the load error here, not a process's exit code, and is shown beside the path
// and the outcome's text.
std::wstring WithLoadError(UINT id, const RunOutcome& o) {
    return Format(LoadText(id).c_str(), o.path.c_str(), static_cast<unsigned long>(o.exitCode), o.text.c_str());
}
// A picked image whose copy has the size it had, yet changed: "it had n bytes, n were copied" would say
// nothing of what happened.
std::wstring WithSizesOrWrittenTo(UINT id, const RunOutcome& o) {
    // Picked 4096 bytes and copied 4096: the text says the image was written to during the copy,
    // giving 4096. Picked 4096 but copied 4000: WithSizes reports both numbers with the row's own
    // text.
    if (o.expectedBytes == o.bytes) return Format(LoadText(IDS_IMAGE_WRITTEN_DURING_COPY).c_str(), o.bytes);
    return WithSizes(id, o);
}

// One table row. Everything about how an outcome is shown lives here, so a new outcome needs only
// an enum value and a row.
struct Shown {
    // Must equal the row's index in kShown, which EveryOutcomeHasItsRow checks.
    Outcome what;
    UINT textId;
    // Called with textId and the outcome; it decides which of the outcome's fields fill the text.
    TextOf text;
    // A zero becomes an empty caption in OutcomeCaption, and ShowOutcomeBox passes a null caption
    // for it.
    UINT captionId;  // 0: the application's name
    UINT icon;
    // True only for the two no-device outcomes, kVersionNotLoaded and kImageNotWhole. For these
    // the message list keeps the text after the box has closed.
    bool alsoALine;
    // Several outcomes share one code, so the history cannot tell them apart. "extraction-failed"
    // covers four outcomes, while "disk-full", "no-device" and "library-not-loaded" each cover
    // two.
    const wchar_t* code;
};

// Shorthands for the icons in the table. Only kPreUninstallFailedAgain names MB_ICONWARNING
// directly.
constexpr UINT kError = MB_ICONERROR;
constexpr UINT kInformation = MB_ICONINFORMATION;

// Every outcome: its text and how it is formatted, the box's caption and icon, whether the message list
// gets the text too, and the history's code.
constexpr Shown kShown[] = {
    {Outcome::kWritten, IDS_WRITE_SUCCESSFUL, Plain, IDS_CAPTION_MESSAGE, kInformation, false, L"written"},
    {Outcome::kWriteFailed, IDS_WRITE_FAILED, Plain, IDS_CAPTION_MESSAGE, kError, false, L"write-failed"},
    {Outcome::kWriteNotStarted, IDS_WRITE_NOT_STARTED, Plain, IDS_CAPTION_ERROR, kError, false, L"write-not-started"},
    {Outcome::kNoFirmwareSelected, IDS_SELECT_FIRMWARE, Plain, IDS_CAPTION_MESSAGE, kError, false, L"no-firmware-selected"},
    {Outcome::kLibraryNotLoaded, IDS_LIBRARY_NOT_LOADED, Plain, 0, kError, false, L"library-not-loaded"},
    {Outcome::kLibraryNotInitialized, IDS_LOADER_NOT_INITIALIZED, Plain, 0, kError, false, L"library-not-initialized"},
    {Outcome::kUnsupportedFormat, IDS_UNSUPPORTED_FORMAT, Plain, IDS_CAPTION_ERROR, kError, false, L"unsupported-format"},
    {Outcome::kFirmwareNotFound, IDS_FIRMWARE_NOT_FOUND, PathInText, IDS_CAPTION_FILE_NOT_FOUND, kError, false, L"firmware-not-found"},
    {Outcome::kPackageNotHeld, IDS_PACKAGE_NOT_HELD, PathInText, IDS_CAPTION_7Z_FAILED, kError, false, L"package-not-held"},
    {Outcome::kImageNotHeld, IDS_IMAGE_NOT_HELD, PathInText, IDS_CAPTION_ERROR, kError, false, L"image-not-held"},
    {Outcome::kExtractorNotWritten, IDS_NO_7ZA, Plain, IDS_CAPTION_7Z_FAILED, kError, false, L"extraction-failed"},
    {Outcome::kExtractorNotStarted, IDS_7ZA_NOT_STARTED, Plain, IDS_CAPTION_7Z_FAILED, kError, false, L"extraction-failed"},
    {Outcome::kExtractionFailed, IDS_7ZA_EXIT_CODE, WithExitCode, IDS_CAPTION_7Z_FAILED, kError, false, L"extraction-failed"},
    {Outcome::kExtractionDiskFull, IDS_DISK_FULL, PathInText, IDS_CAPTION_7Z_FAILED, kError, false, L"disk-full"},
    {Outcome::kNoDevice, IDS_NO_DEVICE, Plain, IDS_CAPTION_MESSAGE, kError, true, L"no-device"},
    {Outcome::kSeveralVersionsAttached, IDS_CONNECT_ONE_TRANSMITTER, Plain, IDS_CAPTION_ERROR, kError, false, L"several-versions-attached"},
    {Outcome::kNoImageForVersion, IDS_NO_IMAGE_FOR_VERSION, WithVersion, IDS_CAPTION_FILE_NOT_FOUND, kError, false, L"no-image-for-version"},
    {Outcome::kImagesDiffer, IDS_IMAGES_DIFFER, WithVersionAndNames, IDS_CAPTION_ERROR, kError, false, L"images-differ"},
    {Outcome::kEntryRenamed, IDS_ENTRY_RENAMED, WithNames, IDS_CAPTION_ERROR, kError, false, L"entry-renamed"},
    {Outcome::kEmptyImage, IDS_EMPTY_IMAGE, Plain, IDS_CAPTION_ERROR, kError, false, L"empty-image"},
    {Outcome::kSecureFileFailed, IDS_SECURE_FILE_FAILED, Plain, IDS_CAPTION_ERROR, kError, false, L"secure-file-failed"},
    {Outcome::kCopyFailed, IDS_SECURE_COPY_FAILED, Plain, IDS_CAPTION_ERROR, kError, false, L"copy-failed"},
    {Outcome::kCopyDiskFull, IDS_COPY_DISK_FULL, PathInText, IDS_CAPTION_ERROR, kError, false, L"disk-full"},
    {Outcome::kImageChanged, IDS_IMAGE_CHANGED, WithSizesOrWrittenTo, IDS_CAPTION_ERROR, kError, false, L"image-changed"},
    {Outcome::kImageNotWhole, IDS_IMAGE_NOT_WHOLE, WithSizesAndCrcs, IDS_CAPTION_7Z_FAILED, kError, true, L"image-not-whole"},
    {Outcome::kVersionRead, IDS_VERSION_PREFIX, AfterPrefix, IDS_CAPTION_MESSAGE, kInformation, false, L"version"},
    {Outcome::kVersionNotLoaded, IDS_NOT_LOADED_OR_INITIALIZED, Plain, IDS_CAPTION_MESSAGE, kInformation, true, L"library-not-loaded"},
    {Outcome::kVersionNoDevice, IDS_NO_DEVICE, Plain, IDS_CAPTION_MESSAGE, kInformation, true, L"no-device"},
    {Outcome::kVersionNotSupported, IDS_NOT_SUPPORTED, Plain, IDS_CAPTION_MESSAGE, kInformation, false, L"not-supported"},
    {Outcome::kFileStopped, IDS_FILE_STOPPED, PathInText, IDS_CAPTION_ERROR, kError, false, L"file-stopped"},
    {Outcome::kPackageTooManyEntries, IDS_PACKAGE_TOO_MANY_ENTRIES, WithCountAndLimit, IDS_CAPTION_ERROR, kError, false, L"package-too-many-entries"},
    {Outcome::kPackageTooDeep, IDS_PACKAGE_TOO_DEEP, WithCountAndLimit, IDS_CAPTION_ERROR, kError, false, L"package-too-deep"},
    {Outcome::kPackageTooLarge, IDS_PACKAGE_TOO_LARGE, WithCountAndLimit, IDS_CAPTION_ERROR, kError, false, L"package-too-large"},
    {Outcome::kWriteNoDevice, IDS_WRITE_NO_DEVICE, Plain, IDS_CAPTION_MESSAGE, kError, false, L"write-no-device"},
    {Outcome::kWriteNoUpgradableDevice, IDS_WRITE_NO_UPGRADABLE_DEVICE, Plain, IDS_CAPTION_MESSAGE, kError, false, L"write-no-upgradable-device"},
    {Outcome::kWriteOtherProduct, IDS_WRITE_OTHER_PRODUCT, WithVersion, IDS_CAPTION_MESSAGE, kError, false, L"write-other-product"},

    // Start-up, driver steps and binding.
    {Outcome::kInstanceLockHeld, IDS_INSTANCE_LOCK_HELD, PathInText, IDS_CAPTION_ERROR, kError, false, L"instance-lock-held"},
    {Outcome::kInstanceStarting, IDS_INSTANCE_STARTING, Plain, IDS_CAPTION_ERROR, kError, false, L"instance-starting"},
    {Outcome::kLocationRemote, IDS_LOCATION_REMOTE, PathInText, IDS_CAPTION_ERROR, kError, false, L"location-remote"},
    {Outcome::kTempFolderUnset, IDS_TEMP_FOLDER_UNSET, Plain, IDS_CAPTION_ERROR, kError, false, L"temp-folder-unset"},
    {Outcome::kLocalAppDataUnset, IDS_LOCAL_APPDATA_UNSET, Plain, IDS_CAPTION_ERROR, kError, false, L"local-appdata-unset"},
    {Outcome::kWorkspaceUntrusted, IDS_WORKSPACE_UNTRUSTED, PathInText, IDS_CAPTION_ERROR, kError, false, L"workspace-untrusted"},
    // In traditional Chinese whatever the user's language.
    {Outcome::kLibraryNotExtracted, IDS_LIBRARY_EXTRACTION_FAILED, Plain, IDS_CAPTION_ERROR_CHINESE, kError, false, L"library-not-extracted"},
    {Outcome::kLibraryNotLoadable, IDS_LIBRARY_LOAD_FAILED, WithLoadError, IDS_CAPTION_ERROR_CHINESE, kError, false, L"library-not-loadable"},
    {Outcome::kDriverToolMissing, IDS_DRIVER_TOOL_MISSING, Plain, IDS_CAPTION_MESSAGE, kError, false, L"driver-tool-missing"},
    {Outcome::kPreInstallFailed, IDS_PREINSTALL_FAILED, Plain, IDS_CAPTION_ERROR, kError, false, L"pre-install-failed"},
    {Outcome::kPreUninstallFailed, IDS_PREUNINSTALL_FAILED, Plain, IDS_CAPTION_ERROR, kError, false, L"pre-uninstall-failed"},
    {Outcome::kPreUninstallFailedAgain, IDS_PREUNINSTALL_FAILED_AGAIN, Plain, IDS_CAPTION_ERROR, MB_ICONWARNING, false, L"pre-uninstall-failed-again"},
    {Outcome::kBindingFailed, IDS_BINDING_FAILED, PathInText, 0, kError, false, L"binding-failed"},
    {Outcome::kListingFailed, IDS_LISTING_FAILED, WithExitCode, IDS_CAPTION_7Z_FAILED, kError, false, L"listing-failed"},
    {Outcome::kExitCodeUnknown, IDS_EXIT_CODE_UNKNOWN, Plain, IDS_CAPTION_7Z_FAILED, kError, false, L"extraction-failed"},
    {Outcome::kFirmwareNotGenuine, IDS_FIRMWARE_NOT_GENUINE, PathInText, IDS_CAPTION_ERROR, kError, false, L"signature-not-valid"},
    {Outcome::kUnsignedRefused, IDS_UNSIGNED_REFUSED, PathInText, IDS_CAPTION_ERROR, kError, false, L"unsigned-refused"},
    {Outcome::kSignedAsPackage, IDS_SIGNED_AS_PACKAGE, PathInText, IDS_CAPTION_ERROR, kError, false, L"signed-as-package"},
    {Outcome::kSignedAsImage, IDS_SIGNED_AS_IMAGE, WithVersionAndPath, IDS_CAPTION_ERROR, kError, false, L"signed-as-image"},
    {Outcome::kSignedForOtherVersion, IDS_SIGNED_FOR_OTHER_VERSION, WithVersionsAndPath, IDS_CAPTION_ERROR, kError, false, L"signed-for-other-version"},
    {Outcome::kSignatureWithoutKind, IDS_SIGNATURE_WITHOUT_KIND, PathInText, IDS_CAPTION_ERROR, kError, false, L"signature-without-kind"},
};

// Each outcome's row sits at the outcome's own index: looked up without a search, and checked as built.
constexpr bool EveryOutcomeHasItsRow() {
    // Checks every row's outcome against its position. Together with the count check below, a
    // missing, extra or misordered row stops the build. For example, a new enumerator added after
    // kWritten without a row would leave kWriteFailed at index 1 while its value is 2.
    for (size_t i = 0; i < sizeof kShown / sizeof kShown[0]; ++i)
        if (static_cast<size_t>(kShown[i].what) != i) return false;
    // The enum's last value plus one is its count, since the rows start at zero with no gaps.
    return sizeof kShown / sizeof kShown[0] == static_cast<size_t>(Outcome::kLastOutcome) + 1;
}
// Evaluated at compile time, so a mismatched table never builds.
static_assert(EveryOutcomeHasItsRow(), "one row per outcome, in the outcomes' order");

// Indexes without a search or a bounds test. This relies on what being a named Outcome no greater
// than kLastOutcome.
const Shown& RowOf(Outcome what) { return kShown[static_cast<size_t>(what)]; }

}  // namespace

// The row's formatter decides which of the outcome's fields reach the text.
std::wstring OutcomeText(const RunOutcome& outcome) {
    const Shown& row = RowOf(outcome.what);
    return row.text(row.textId, outcome);
}

// An empty result means the caption is left to the box, as the table's zero rows intend.
std::wstring OutcomeCaption(const RunOutcome& outcome) {
    const UINT id = RowOf(outcome.what).captionId;
    return id ? LoadText(id) : std::wstring();
}

// An MB_ICON* flag, handed to ShowMessageBox unchanged.
UINT OutcomeIcon(const RunOutcome& outcome) { return RowOf(outcome.what).icon; }

bool OutcomeIsAlsoALine(const RunOutcome& outcome) { return RowOf(outcome.what).alsoALine; }

// Points into the constant table, so the string lives as long as the program.
const wchar_t* OutcomeCode(const RunOutcome& outcome) { return RowOf(outcome.what).code; }

// Adds nothing for rows whose alsoALine is false. The box alone then carries the text.
void TellOutcomeLine(const RunOutcome& outcome, DialogOutput& output) {
    if (OutcomeIsAlsoALine(outcome)) output.AppendLine(OutcomeText(outcome));
}

// An empty caption becomes a null pointer rather than an empty string, so the box is not given a
// blank title.
void ShowOutcomeBox(const RunOutcome& outcome, DialogOutput& output) {
    const std::wstring caption = OutcomeCaption(outcome);
    output.ShowMessageBox(OutcomeText(outcome), caption.empty() ? nullptr : caption.c_str(), OutcomeIcon(outcome));
}

// The line goes first and the box second. A caller wanting only one of them calls TellOutcomeLine
// or ShowOutcomeBox directly.
void TellOutcome(const RunOutcome& outcome, DialogOutput& output) {
    TellOutcomeLine(outcome, output);
    ShowOutcomeBox(outcome, output);
}

}  // namespace vandrel
