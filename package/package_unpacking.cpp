#include "package/package_unpacking.h"

#include <algorithm>
#include <memory>

#include "common/background_work.h"
#include "common/hidden_process.h"
#include "common/phase_marks.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "package/package_listing.h"
#include "package/package_password.h"
#include "workspace/embedded_files.h"
#include "secure_files/file_facts.h"
#include "workspace/housekeeping.h"
#include "secure_files/folder_walk.h"
#include "secure_files/path_form.h"
#include "secure_files/user_file.h"
#include "secure_files/real_path.h"
#include "secure_files/secure_delete.h"
#include "workspace/secure_image.h"
#include "workspace/secure_workspace.h"
#include "secure_files/local_location.h"

namespace vandrel {

namespace {

// The extraction, and the package's technical listing in UTF-8, both with the built-in password.
const wchar_t kExtractTemplate[] = L"\"%s\" x \"%s\" -p%s -y -o\"%s\"";
const wchar_t kListTemplate[] = L"\"%s\" l -slt -sccUTF-8 -p%s \"%s\"";
// Free space below this after a failed extraction means 7za ran out of it.
constexpr ULONGLONG kNearlyFullBytes = 1024 * 1024;

ExitCodeQuery g_exitCodeQuery = &::GetExitCodeProcess;
RemoteVolumeQuery g_remoteVolumeQuery = &IsOnRemoteVolume;

// A 7-Zip run that did not end with 0: the extraction's own exit code, the listing's, or a code that could
// not be read (never told as if 7-Zip had said it).
RunOutcome SevenZipFailed(Outcome what, DWORD exitCode) {
    RunOutcome outcome = OutcomeOf(exitCode == kUnknownExitCode ? Outcome::kExitCodeUnknown : what);
    outcome.exitCode = exitCode;
    return outcome;
}

// The exit code of an ended process. A query that fails gives kUnknownExitCode, never 0: an
// unreadable result must not pass for a successful extraction.
DWORD ExitCodeOf(HANDLE process) {
    DWORD exitCode = kUnknownExitCode;
    if (!g_exitCodeQuery(process, &exitCode)) return kUnknownExitCode;
    return exitCode;
}

// Bytes and entries below folder, links not entered. Walked without recursion: the package chooses how
// deep its folders go, and this runs on the dialog's thread every second while 7-Zip unpacks.
uint64_t UnpackedSoFar(const std::wstring& folder) { return EntriesAndBytesBelow(folder); }

uint64_t BytesMovedBy(HANDLE process) {
    IO_COUNTERS io{};
    if (!process || !::GetProcessIoCounters(process, &io)) return 0;
    return io.ReadTransferCount + io.WriteTransferCount;
}

// What 7-Zip has done so far: the bytes both runs have read and written (Windows counts them; Wine does
// not), and what lies in the run folder (Windows may not show a growing file's size in a listing until it
// is closed; Wine does). It stops growing when the package stops answering.
uint64_t SevenZipProgress(HANDLE extraction, HANDLE lister, const std::wstring& outputFolder) {
    return BytesMovedBy(extraction) + BytesMovedBy(lister) + UnpackedSoFar(outputFolder);
}

// Waits, pumping, for a helper that may never have started, as long as progress() moves; its exit code,
// kUnknownExitCode when it is not there or stalled (stalled then set).
DWORD WaitForExitCode(const UniqueHandle& process, MessagePump& pump, const std::function<uint64_t()>& progress,
                      bool& stalled) {
    if (!process) return kUnknownExitCode;
    const DWORD waited = WaitWhileProgressing(process.get(), progress, pump);
    if (waited == WAIT_TIMEOUT) stalled = true;
    if (waited != WAIT_OBJECT_0) return kUnknownExitCode;
    return ExitCodeOf(process.get());
}

// The package's listing judged against the limits; one too long to be kept whole (truncated) lists more
// than the tool unpacks, however few entries its kept part holds.
Refusal ListingBeyondLimits(const std::vector<PackageEntry>& entries, bool truncated) {
    if (Refusal refusal = CheckPackageLimits(entries)) return refusal;
    if (!truncated) return std::nullopt;
    RunOutcome outcome = OutcomeOf(Outcome::kPackageTooManyEntries);
    outcome.bytes = std::max<uint64_t>(entries.size(), kMaxPackageEntries + 1);
    outcome.expectedBytes = kMaxPackageEntries;
    return outcome;
}

// 7z.exe and 7z.dll written out and held unchanged until both runs have ended: the DLL is loaded by the
// running program, so a file swapped after the check must never be what runs. Files found changed are
// written again once; empty when the extractor cannot be put in place as carried. The program comes first.
PinnedFiles ExtractAndPin7za() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::wstring extractor = ExtractBuiltIn7za();
        if (extractor.empty() || !IsExistingFile(extractor)) break;
        PinnedFiles pinned;
        if (PinBuiltIn7za(extractor, pinned)) return pinned;
    }
    return PinnedFiles();
}

// The package opened once, for reading, sharing only reading: until it is let go nobody can change,
// replace, rename or delete it, so that the file 7-Zip lists is the file it extracts. 7-Zip is given its
// final path (links resolved), taken as 7-Zip starts, on which no link is left to be turned elsewhere and
// no folder can be renamed while the file below it is open. Empty when it cannot be held so.
// Opened beside the dialog's thread (secure_files/user_file.h): a package on a share that stops answering
// is given up (stalled), a missing one is told as such.
struct HeldPackage {
    UniqueFile file;
    Refusal refusal;
};
HeldPackage HoldPackage(const std::wstring& firmwarePath, MessagePump& pump) {
    UserFileHold hold = HoldUserFileBeside(firmwarePath, pump);
    HeldPackage held;
    if (hold.stalled) held.refusal = OutcomeWithPath(Outcome::kFileStopped, firmwarePath);
    else if (hold.error == ERROR_FILE_NOT_FOUND || hold.error == ERROR_PATH_NOT_FOUND)
        held.refusal = OutcomeWithPath(Outcome::kFirmwareNotFound, firmwarePath);
    else if (!hold.file) held.refusal = OutcomeWithPath(Outcome::kPackageNotHeld, firmwarePath);
    held.file = std::move(hold.file);
    return held;
}

// What 7-Zip reads: the held package itself, or, for a package on another computer's volume, its copy
// in the run folder, made from the hold and held for reading only until both runs have ended.
struct PackageToRead {
    UniqueFile copy;
    HANDLE file = nullptr;
    Refusal refusal;
};
PackageToRead PackageFor7Zip(const HeldPackage& package, const std::wstring& firmwarePath, const RunFolder& folder,
                             DialogOutput& output, MessagePump& pump) {
    PackageToRead read;
    if (!g_remoteVolumeQuery(package.file.get())) {
        read.file = package.file.get();
        return read;
    }
    const std::wstring name = L"package_" + MakeNameDigits() + L".7z";
    UniqueFile copy = CreateRunFile(folder, name);
    if (!copy) {
        read.refusal = OutcomeOf(Outcome::kSecureFileFailed);
        return read;
    }
    const CopyOutcome copied = CopyBesideTheCaller(package.file.get(), copy.get(), pump);
    if (copied.copied) read.copy = HoldWrittenCopy(folder, name, std::move(copy));
    if (read.copy) {
        read.file = read.copy.get();
        return read;
    }
    copy.reset();
    if (!copied.copied)
        output.AppendLine(Format(L"The copy of the package failed after %I64u bytes (error %lu).", copied.bytes,
                                 copied.error));
    if (copied.stalled) read.refusal = OutcomeWithPath(Outcome::kFileStopped, firmwarePath);
    else if (IsDiskFull(copied.error)) read.refusal = OutcomeWithPath(Outcome::kExtractionDiskFull, GetWorkspaceBaseFolder());
    else read.refusal = OutcomeOf(Outcome::kCopyFailed);
    folder.EmptyExcept(std::wstring(), pump);
    return read;
}

}  // namespace

bool IsOnRemoteVolume(HANDLE file) { return !IsLocalPath(RealPathOf(file)); }

RemoteVolumeQuery SetRemoteVolumeQuery(RemoteVolumeQuery query) {
    const RemoteVolumeQuery previous = g_remoteVolumeQuery;
    g_remoteVolumeQuery = query ? query : &IsOnRemoteVolume;
    return previous;
}

ExitCodeQuery SetExitCodeQuery(ExitCodeQuery query) {
    const ExitCodeQuery previous = g_exitCodeQuery;
    g_exitCodeQuery = query ? query : &::GetExitCodeProcess;
    return previous;
}

Refusal UnpackPackage(const std::wstring& firmwarePath, const RunFolder& folder, DialogOutput& output,
                      std::vector<PackageEntry>* listing, MessagePump& pump,
                      const std::function<Refusal(HANDLE)>& beforeStart) {
    if (folder.empty()) return OutcomeOf(Outcome::kSecureFileFailed);
    // Held from here until both runs have ended, as are the extractor's files.
    const HeldPackage package = HoldPackage(firmwarePath, pump);
    if (package.refusal) return package.refusal;
    PackageToRead toRead = PackageFor7Zip(package, firmwarePath, folder, output, pump);
    if (toRead.refusal) return toRead.refusal;
    // Decrypted parts of the package must not stay behind, nor its copy.
    const auto discardUnpacked = [&](DWORD budgetMs) {
        toRead.copy.reset();
        folder.EmptyExcept(std::wstring(), pump, budgetMs);
    };
    if (beforeStart) {
        if (Refusal refusal = beforeStart(toRead.file)) {
            discardUnpacked(kDeleteBudgetMs);
            return refusal;
        }
    }
    const PinnedFiles pinned = ExtractAndPin7za();
    if (pinned.empty()) return OutcomeOf(Outcome::kExtractorNotWritten);
    MarkPhase(kPhaseSevenZipWritten);
    pump.Pump();

    // The run folder as it is held, named now: no link in it can have been turned since it was judged.
    const std::wstring outputFolder = folder.Path();
    if (outputFolder.empty()) return OutcomeOf(Outcome::kSecureFileFailed);
    const ULONGLONG freeBefore = FreeBytesOn(outputFolder);
    UniqueHandle extraction;
    UniqueHandle lister;
    UniqueFile listed;
    {
        // Starting a process takes tens of milliseconds (more while security software looks at it): the
        // starts are made beside the dialog's thread, which answers meanwhile.
        const BackgroundWork starts([&] {
            // Named by the final paths of what is held, taken now; 7-Zip loads its DLL from its own folder.
            const std::wstring extractor = RealPathOf(pinned.front().get());
            const std::wstring packagePath = RealPathOf(toRead.file);
            // Both runs parse a file that any program of the user could have made: they get no more rights
            // than the user has without elevation.
            extraction = StartHidden(Format(kExtractTemplate, extractor.c_str(), packagePath.c_str(),
                                            kPackagePassword, outputFolder.c_str()),
                                     outputFolder, HelperRights::kRestricted);
            // Side by side with the extraction, so that it costs next to no time: what the package says of
            // itself.
            lister = StartHiddenCapturing(
                Format(kListTemplate, extractor.c_str(), kPackagePassword, packagePath.c_str()), outputFolder,
                listed, HelperRights::kRestricted);
        }, pump);
    }
    // The dialog keeps answering while 7za runs, for as long as it gets on; one that has moved no byte and
    // unpacked nothing for the stall limit reads a package that stopped answering, and is ended.
    const auto progress = [&] { return SevenZipProgress(extraction.get(), lister.get(), outputFolder); };
    bool stalled = false;
    if (!extraction || !lister) {
        WaitForExitCode(extraction, pump, progress, stalled);
        WaitForExitCode(lister, pump, progress, stalled);
        EndHelpersNow();
        discardUnpacked(kDeleteBudgetMs);
        return OutcomeOf(Outcome::kExtractorNotStarted);
    }
    auto listingText = std::make_unique<OutputCollector>(std::move(listed));

    // The listing ends long before the extraction: a package beyond the limits is refused from it while
    // 7-Zip has barely begun. Both are waited for only while 7-Zip gets on.
    const DWORD listExitCode = WaitForExitCode(lister, pump, progress, stalled);
    const bool haveListing = !stalled && listExitCode == 0;
    const std::vector<PackageEntry> entries =
        haveListing ? ParsePackageListing(listingText->Take()) : std::vector<PackageEntry>();
    const Refusal beyondLimits = haveListing ? ListingBeyondLimits(entries, listingText->Truncated()) : std::nullopt;
    // Past the limits, 7-Zip is ended and its end waited for as it gets on. A stalled 7-Zip is ended too, but
    // one whose read is stuck may not go until the read returns: the run does not wait for it.
    if (stalled || beyondLimits) EndHelpersNow();
    const DWORD exitCode = stalled ? kUnknownExitCode : WaitForExitCode(extraction, pump, progress, stalled);
    MarkPhase(kPhaseUnpacked);
    MarkPhase(kPhaseListed);  // ended before; marked here so that the benchmark's steps keep their order
    // Nothing that either run started may outlive it: a package that took 7-Zip over could otherwise leave
    // a process behind that holds the listing's pipe open or goes on writing into the workspace.
    EndHelpersNow();
    if (stalled || beyondLimits) {
        // A listing not taken ends only once the stalled 7-Zip has let go of the package: its reader is
        // left to end alone rather than waited for.
        if (!haveListing) listingText.release();
        // What a stuck 7-Zip still holds is not waited for: it goes at the next housekeeping at the latest.
        discardUnpacked(stalled ? 0 : kDeleteBudgetMs);
        return stalled ? OutcomeWithPath(Outcome::kFileStopped, firmwarePath) : beyondLimits;
    }
    if (exitCode != 0) {
        // Judged before what 7za left goes: a full disk is not a wrong password. The disk was too small
        // when the package needs more than was free at the start, or when 7za filled it.
        const bool diskFull =
            FreeBytesOn(outputFolder) < kNearlyFullBytes || (!entries.empty() && freeBefore < UnpackedSize(entries));
        discardUnpacked(kDeleteBudgetMs);
        if (!diskFull) return SevenZipFailed(Outcome::kExtractionFailed, exitCode);
        output.AppendLine(OutcomeText(SevenZipFailed(Outcome::kExtractionFailed, exitCode)));
        return OutcomeWithPath(Outcome::kExtractionDiskFull, GetWorkspaceBaseFolder());
    }
    if (listExitCode != 0) {
        // Unpacked, but with nothing to hold the image against: it cannot be proven whole.
        discardUnpacked(kDeleteBudgetMs);
        return SevenZipFailed(Outcome::kListingFailed, listExitCode);
    }
    if (listing) *listing = entries;
    return std::nullopt;
}

}  // namespace vandrel
