// "Start Writing": the firmware write run. Prepare makes everything ready on the dialog's thread
// (workspace, unpacking, image choice, secure copy); Write does the device work on a worker thread and
// cleans up after itself.
#include "app/write_run.h"

#include <algorithm>
#include <vector>

#include "app/firmware_extension.h"
#include "common/background_work.h"
#include "common/phase_marks.h"
#include "common/text.h"
#include "package/image_selection.h"
#include "package/package_unpacking.h"
#include "resources/resource.h"
#include "secure_files/file_facts.h"
#include "secure_files/real_path.h"
#include "secure_files/secure_delete.h"
#include "secure_files/user_file.h"
#include "upgrade/target_device.h"
#include "workspace/decoys.h"
#include "workspace/housekeeping.h"
#include "workspace/secure_image.h"
#include "workspace/secure_workspace.h"

namespace vandrel {

namespace {

// The records of the devices a write could go to (mode 1 or 2), the first of each product id.
std::vector<const DeviceRecord*> UpgradableProducts(const DeviceList& devices) {
    std::vector<const DeviceRecord*> products;
    for (int i = 0; i < devices.count; ++i) {
        const DeviceRecord* record = devices.records + i;
        if (FindTargetDevice(record, 1) == 0 &&
            std::none_of(products.begin(), products.end(),
                         [&](const DeviceRecord* known) { return known->productId == record->productId; }))
            products.push_back(record);
    }
    return products;
}

// How long the worker waits for the secure copy's hash before the device is written.
constexpr DWORD kImageHashLimitMs = 120000;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The same file, unchanged: its volume, its id, its size and its last write.
bool SameFileUnchanged(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
           a.nFileSizeLow == b.nFileSizeLow && ::CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The held picked image's facts now, asked beside the preparing thread from a duplicate of its handle (a
// share may stop answering); false when they cannot be had within the stall limit.
bool FactsBeside(HANDLE picked, BY_HANDLE_FILE_INFORMATION& facts, MessagePump& pump) {
    struct Job {
        UniqueFile file;
        BY_HANDLE_FILE_INFORMATION facts{};
        bool read = false;
    };
    auto job = std::make_shared<Job>();
    job->file = DuplicateFile(picked);
    if (!job->file) return false;
    if (!RunWhileProgressing([job] { job->read = ::GetFileInformationByHandle(job->file.get(), &job->facts) != 0; },
                             [] { return uint64_t{0}; }, pump) ||
        !job->read)
        return false;
    facts = job->facts;
    return true;
}

uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& facts) {
    return (static_cast<uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
}

}  // namespace

void WriteRun::Lines::AppendLine(const std::wstring& line) {
    record_.AddLine(line);
    host_.ShowLine(line);
}

WriteRun::WriteRun(std::wstring firmwarePath, RunHost& host)
    : host_(host), firmwarePath_(std::move(firmwarePath)), record_(L"write"), lines_(record_, host) {}

Refusal WriteRun::Prepare() {
    // Everything below answers the host's messages while it waits or copies, through its pump.
    MessagePump& pump = host_.Pump();
    CleanWorkspace(pump);
    MarkPhase(kPhaseHousekeepingDone);
    // The unpacked firmware goes only into a folder made now with its own security.
    folder_ = GetRunFolder();
    if (folder_.empty()) return OutcomeOf(Outcome::kSecureFileFailed);
    MarkPhase(kPhaseRunFolderMade);
    // Three look-alike images of random bytes beside each run, 256 KiB to 1 MiB each, so that the run
    // folder is not the only place in the workspace that holds a firmware-like file. Made beside the
    // preparation, which takes longer; done before this returns, whatever the outcome.
    const BackgroundWork decoys([] { CreateDecoyImages(3, 1, 256, 1024); MarkPhase(kPhaseDecoysDone); }, pump);
    record_.fields.firmwarePath = firmwarePath_;
    if (firmwarePath_.empty()) return OutcomeOf(Outcome::kNoFirmwareSelected);
    UpgradeLibrary* library = host_.Library();
    if (!library) return OutcomeOf(Outcome::kLibraryNotLoaded);
    if (!library->IsInitialized()) return OutcomeOf(Outcome::kLibraryNotInitialized);
    std::wstring image;
    Refusal refusal = PrepareImage(image);
    if (!refusal) refusal = MakeSecureCopy(image);
    refusal = CheckSignedBytes(std::move(refusal));
    MarkPhase(kPhaseSignatureChecked);
    // A file that stopped answering may be read still by what was given it up: nothing is waited for.
    if (refusal && refusal->what == Outcome::kFileStopped) discardBudgetMs_ = 0;
    record_.fields.signature = authenticity_.HistoryValue();
    return refusal;
}

Refusal WriteRun::PrepareImage(std::wstring& image) {
    const std::wstring extension = FirmwareExtension(firmwarePath_);
    const bool package = extension == L"7z" || extension == L"bin";
    if (!package && extension != L"img") return OutcomeOf(Outcome::kUnsupportedFormat);
    // A signature file that does not vouch for the firmware ends the run before 7-Zip or the copy reads it.
    if (Refusal refusal = authenticity_.CheckSignatureFile(
            firmwarePath_, package ? FirmwareRun::kPackage : FirmwareRun::kPickedImage, host_.Pump(), lines_))
        return refusal;
    // The file is the user's: opened, read and asked about only beside the preparing thread (a share that
    // stops answering must not stop the window), a missing one told as such by its holder.
    if (package) {
        if (Refusal refusal = ImageFromPackage(image)) return refusal;
    } else {
        if (Refusal refusal = HoldPickedImage()) return refusal;
        if (Refusal refusal = PickedImageFitsTheDevices()) return refusal;
        image = firmwarePath_;
    }
    // An empty image would be written and reported as a success, leaving the device without firmware.
    if (image_.bytes == 0) return OutcomeOf(Outcome::kEmptyImage);
    return std::nullopt;
}

Refusal WriteRun::HoldPickedImage() {
    // Nobody may write, rename or delete it until its copy has been taken and checked: the copy is read
    // from this handle, and what it was now is what the copy must be.
    UserFileHold hold = HoldUserFileBeside(firmwarePath_, host_.Pump());
    if (hold.stalled) return OutcomeWithPath(Outcome::kFileStopped, firmwarePath_);
    if (IsMissing(hold.error)) return OutcomeWithPath(Outcome::kFirmwareNotFound, firmwarePath_);
    if (!hold.file) return OutcomeWithPath(Outcome::kImageNotHeld, firmwarePath_);
    image_.picked = std::move(hold.file);
    image_.pickedFacts = hold.facts;
    image_.bytes = SizeOf(image_.pickedFacts);
    record_.fields.imageName = firmwarePath_.substr(firmwarePath_.find_last_of(L"\\/") + 1);
    record_.fields.imageSize = image_.bytes;
    return std::nullopt;
}

Refusal WriteRun::PickedImageFitsTheDevices() {
    // A picked image names no hardware version: with transmitters of two versions attached, it would go to
    // whichever the library lists first.
    const std::vector<const DeviceRecord*> products = UpgradableProducts(ScanBeside());
    if (products.size() > 1) return OutcomeOf(Outcome::kSeveralVersionsAttached);
    if (products.size() == 1) {
        targetProductId_ = products.front()->productId;
        record_.SetDevice(products.front()->productId, products.front()->layer);
        // A signed image is for one hardware version: refused before its copy when the device is another.
        return authenticity_.FitsTheDevice(HardwareVersionOf(*targetProductId_), lines_);
    }
    return std::nullopt;
}

Refusal WriteRun::ImageFromPackage(std::wstring& image) {
    std::vector<PackageEntry> listing;
    // The package's hash is read from what 7-Zip reads (the package held for it, or its held copy), beside
    // the unpacking. Where the machine requires signed firmware, 7-Zip reads nothing before the signature
    // has vouched for those very bytes.
    if (Refusal refusal = UnpackPackage(firmwarePath_, folder_, lines_, &listing, host_.Pump(), [&](HANDLE read) {
            record_.firmwareHash = std::make_unique<FileHash>(read, HashPriority());
            return authenticity_.IsSigned() && authenticity_.PolicyRequiresSignatures() ? CheckSignedBytes(std::nullopt)
                                                                                         : Refusal();
        }))
        return refusal;
    const DeviceList devices = ScanBeside();
    MarkPhase(kPhaseScanned);
    if (devices.count == 0) return OutcomeOf(Outcome::kNoDevice);
    // The image is for the device the worker will write to. Without one in an upgradable mode the last
    // record decides, and the worker then finds nothing to write to.
    const int target = FindTargetDevice(devices.records, devices.count);
    const DeviceRecord& device = devices.records[target >= 0 ? target : devices.count - 1];
    targetProductId_ = device.productId;
    record_.SetDevice(device.productId, device.layer);
    const int hardwareVersion = HardwareVersionOf(device.productId);
    std::vector<std::wstring> conflicting;
    walkedFolder_ = folder_.Path();
    if (walkedFolder_.empty()) return OutcomeOf(Outcome::kSecureFileFailed);
    switch (FindImageForHardwareVersion(walkedFolder_, L"*.img", hardwareVersion, image, &conflicting, host_.Pump())) {
    case ImageChoice::kChosen: break;
    case ImageChoice::kNone: {
        RunOutcome none = OutcomeOf(Outcome::kNoImageForVersion);
        none.hardwareVersion = hardwareVersion;
        return none;
    }
    case ImageChoice::kAmbiguous: {
        RunOutcome ambiguous = OutcomeOf(Outcome::kImagesDiffer);
        ambiguous.hardwareVersion = hardwareVersion;
        for (const std::wstring& path : conflicting) ambiguous.names += L"  " + PathInPackage(path) + L"\n";
        return ambiguous;
    }
    }
    MarkPhase(kPhaseImageChosen);
    return ExpectListedImage(image, listing);
}

Refusal WriteRun::ExpectListedImage(const std::wstring& image, const std::vector<PackageEntry>& listing) {
    image_.name = PathInPackage(image);
    // 7-Zip puts "_" for what Windows refuses in a name: the package's own entry is then under another
    // name, and the file cannot be proven to be it.
    if (const PackageEntry* renamed = FindRenamedEntry(listing, image_.name)) {
        RunOutcome outcome = OutcomeWithPath(Outcome::kEntryRenamed, image_.name);
        outcome.names = renamed->path;
        return outcome;
    }
    const PackageEntry* entry = FindPackageEntry(listing, image_.name);
    if (entry) image_.listed = *entry;
    image_.bytes = entry ? entry->size : QueryFileSize(image);
    record_.fields.imageName = image_.name;
    record_.fields.imageSize = image_.bytes;
    return std::nullopt;
}

Refusal WriteRun::MakeSecureCopy(const std::wstring& image) {
    MessagePump& pump = host_.Pump();
    UniqueFile secure;
    if (!CreateSecureImageFile(folder_, secureName_, secure)) return OutcomeOf(Outcome::kSecureFileFailed);
    MarkPhase(kPhaseCopyStarted);
    // The picked image is the user's file: read beside the preparing thread, and given up when it stops
    // answering. An unpacked image lies in the run folder, on this computer's own disk.
    const CopyOutcome copy = image_.picked ? CopyBesideTheCaller(image_.picked.get(), secure.get(), pump)
                                           : CopyFileToHandle(image, secure.get(), pump);
    if (copy.copied && copy.bytes > 0 && IsWhole(copy)) {
        image_.picked.reset();
        // From here to the library's end with it, the copy is held for reading only.
        secureCopy_ = HoldWrittenCopy(folder_, secureName_, std::move(secure));
        if (!secureCopy_) return OutcomeOf(Outcome::kSecureFileFailed);
        // SHA-256 costs several times the copy: it is read from the copy itself, beside what is left of
        // the run, rather than in the copy's loop.
        imageHash_ = std::make_unique<FileHash>(secureCopy_.get(), image_.name.empty() ? HashPriority()
                                                                                      : FileHash::Priority::kBackground);
        return std::nullopt;
    }
    secure.reset();
    // Judged before the partial copy gives its space back: a full disk, whatever code the system gave
    // for it, has less room left than the copy still needed.
    const bool diskFull = !copy.copied && !copy.stalled &&
                          (IsDiskFull(copy.error) || FreeBytesOn(folder_.Path()) < image_.bytes - copy.bytes);
    // One attempt; the run folder goes next in any case.
    DeleteFileWithRetry(folder_.Path() + secureName_, 0, NoPump(), WorkspaceRealFolder());
    secureName_.clear();
    return CopyRefusal(copy, diskFull);
}

FileHash::Priority WriteRun::HashPriority() const {
    return authenticity_.IsSigned() ? FileHash::Priority::kAwaited : FileHash::Priority::kBackground;
}

Refusal WriteRun::CheckSignedBytes(Refusal earlier) {
    if (!authenticity_.IsSigned()) return earlier;
    // What was signed is the firmware file: the package as 7-Zip read it, or the picked image, of which
    // the secure copy is a proven copy. A firmware that stopped answering is not waited for again.
    FileHash* hash = record_.firmwareHash ? record_.firmwareHash.get() : imageHash_.get();
    if (earlier && (!hash || earlier->what == Outcome::kFileStopped)) return earlier;
    std::wstring sha256;
    uint64_t size = 0;
    const FileHash::State state =
        hash ? hash->ResultWhileProgressing(host_.Pump(), sha256, size) : FileHash::State::kFailed;
    if (earlier && state != FileHash::State::kDone) return earlier;
    // A package changed since it was signed mostly fails to unpack: that it is not the maker's is the
    // reason to tell.
    Refusal verdict = authenticity_.CheckBytes(state, sha256, size, lines_);
    return verdict ? verdict : earlier;
}

bool WriteRun::IsWhole(const CopyOutcome& copy) {
    // A picked image: the file held, as it was when it was taken. An unpacked one: what its package lists.
    if (image_.name.empty()) {
        BY_HANDLE_FILE_INFORMATION now{};
        return image_.bytes == copy.bytes && FactsBeside(image_.picked.get(), now, host_.Pump()) &&
               SameFileUnchanged(image_.pickedFacts, now);
    }
    return image_.listed && MatchesEntry(*image_.listed, copy.bytes, copy.crc32);
}

RunOutcome WriteRun::CopyRefusal(const CopyOutcome& copy, bool diskFull) {
    // The system's reason, for whoever reads the message list.
    if (!copy.copied)
        lines_.AppendLine(Format(L"The secure copy failed after %I64u bytes (error %lu).", copy.bytes, copy.error));
    if (copy.stalled) return OutcomeWithPath(Outcome::kFileStopped, firmwarePath_);
    if (diskFull) return OutcomeWithPath(Outcome::kCopyDiskFull, GetWorkspaceBaseFolder());
    if (!copy.copied) return OutcomeOf(Outcome::kCopyFailed);
    // Emptied after it was looked at: an empty image is never written.
    if (copy.bytes == 0) return OutcomeOf(Outcome::kEmptyImage);
    RunOutcome outcome = OutcomeOf(image_.name.empty() ? Outcome::kImageChanged : Outcome::kImageNotWhole);
    outcome.expectedBytes = image_.bytes;
    outcome.bytes = copy.bytes;
    // Cut short or changed after the package was made: never to be written.
    outcome.names = image_.name;
    outcome.expectedCrc = image_.listed ? image_.listed->crc.value_or(0) : 0;
    outcome.crc = copy.crc32;
    return outcome;
}

DeviceList WriteRun::ScanBeside() {
    DeviceList devices{};
    UpgradeLibrary& library = *host_.Library();
    {
        const BackgroundWork scan([&] { devices = library.Scan(); }, host_.Pump());
    }
    return devices;
}

std::wstring WriteRun::PathInPackage(const std::wstring& path) const {
    const std::wstring& root = walkedFolder_;
    return !root.empty() && AsciiLower(path).compare(0, root.size(), AsciiLower(root)) == 0 ? path.substr(root.size())
                                                                                           : path;
}

std::wstring WriteRun::SecureImagePath() const { return secureCopy_ ? RealPathOf(secureCopy_.get()) : std::wstring(); }

void WriteRun::Discard() {
    image_.picked.reset();
    // The copy, once its hash and the run let go of it, with the folder and what was unpacked.
    imageHash_.reset();
    secureCopy_.reset();
    folder_.Remove(host_.Pump(), discardBudgetMs_);
}

RunOutcome WriteRun::Write() {
    // Before the device is written (which takes minutes): no decrypted image is left on disk but the
    // secure copy, should the power fail or the tool be ended meanwhile.
    folder_.EmptyExcept(secureName_);
    MarkPhase(kPhaseUnpackedDeleted);
    // The list was emptied for the write: what the firmware's signature said heads the write's lines.
    if (!authenticity_.VerdictLine().empty()) lines_.AppendLine(authenticity_.VerdictLine());
    TakeImageHash();
    const RunOutcome outcome = WriteToTargetDevice();
    MarkPhase(kPhaseDeviceWritten);
    CleanUpAfterWrite();
    return outcome;
}

void WriteRun::TakeImageHash() {
    if (!imageHash_) return;
    std::wstring sha256;
    uint64_t size = 0;
    // The copy lies on this computer's own disk: hashing it takes seconds; past the limit the record goes
    // without its hash rather than the write waiting on.
    if (imageHash_->Result(kImageHashLimitMs, sha256, size) == FileHash::State::kDone) {
        record_.fields.imageSha256 = sha256;
        // A picked image is the firmware file itself.
        if (image_.name.empty()) {
            record_.fields.firmwareSha256 = sha256;
            record_.fields.firmwareSize = size;
        }
    }
    imageHash_.reset();  // the copy stays held for reading only while the library reads it
}

RunOutcome WriteRun::WriteToTargetDevice() {
    UpgradeLibrary& library = *host_.Library();
    const DeviceList devices = library.Scan();
    if (devices.count == 0) {
        lines_.AppendLine(LoadText(IDS_NO_DEVICE));
        return OutcomeOf(Outcome::kWriteNoDevice);
    }
    // Only a device of the product the image was chosen for: another one would get the wrong firmware.
    const int chosen = FindTargetDevice(devices.records, devices.count, targetProductId_);
    if (chosen < 0) {
        if (targetProductId_ && FindTargetDevice(devices.records, devices.count) >= 0) {
            const int version = HardwareVersionOf(*targetProductId_);
            lines_.AppendLine(Format(L"No found device with product id 0x%04X to upgrade: the image is for V%d, "
                                     L"nothing was written.", *targetProductId_, version));
            RunOutcome other = OutcomeOf(Outcome::kWriteOtherProduct);
            other.hardwareVersion = version;
            return other;
        }
        lines_.AppendLine(L"No found device to upgrade!");
        return OutcomeOf(Outcome::kWriteNoUpgradableDevice);
    }
    const uint32_t layer = devices.records[chosen].layer;
    record_.SetDevice(devices.records[chosen].productId, layer);
    // Also when no device was there to judge at the preparation: a signed image goes into its version only.
    if (Refusal refusal = authenticity_.FitsTheDevice(HardwareVersionOf(devices.records[chosen].productId), lines_)) {
        record_.fields.signature = authenticity_.HistoryValue();
        return *refusal;
    }
    // The held copy's final path, taken now: the library opens the very file that was checked.
    const std::wstring image = SecureImagePath();
    if (image.empty()) return OutcomeOf(Outcome::kSecureFileFailed);
    library.SetFirmware(image);
    lines_.AppendLine(L"Download firmware...");
    host_.PostProgress(true);
    DWORD libraryError = 0;
    const bool written = library.Upgrade(layer, &libraryError);
    lines_.AppendLine(written ? L"Download firmware ok" : L"Download firmware failed!");
    host_.PostProgress(false);
    if (written) return OutcomeOf(Outcome::kWritten);
    RunOutcome failed = OutcomeOf(Outcome::kWriteFailed);
    failed.libraryError = libraryError;
    // The library's own reason, for whoever reads the message list; it says nothing when it gave none.
    if (libraryError != 0) lines_.AppendLine(Format(L"The upgrade library gave error code %lu.", libraryError));
    return failed;
}

// On the worker, before it hands the run back: the library lets go of the image, the image and the
// workspace go, and the library is made ready for the next run.
void WriteRun::CleanUpAfterWrite() {
    UpgradeLibrary& library = *host_.Library();
    if (library.IsInitialized()) library.Uninitialize();
    // The library has let go: so does the run. The deletion retries while the library may still be
    // letting go of the image.
    secureCopy_.reset();
    if (!secureName_.empty())
        DeleteOrScheduleAtReboot(folder_.Path() + secureName_, kSecureImageDeleteBudgetMs, NoPump(),
                                 WorkspaceRealFolder());
    folder_.Remove();
    CleanWorkspace();
    if (!library.IsInitialized()) library.Initialize(host_.LibraryLogFolder());  // checked as handed over
}

}  // namespace vandrel
