// "Start Writing": the firmware write run. StartWriting prepares everything on the dialog's thread
// (workspace, unpacking, image choice, secure copy); WriteRun does the device work on a worker thread
// and cleans up after itself; EndRun ends it on the dialog's thread.
#include "app/vandrel_dlg.h"

#include <algorithm>
#include <vector>

#include "app/firmware_extension.h"
#include "app/messages.h"
#include "common/background_work.h"
#include "common/phase_marks.h"
#include "common/text.h"
#include "package/image_selection.h"
#include "package/package_listing.h"
#include "package/package_unpacking.h"
#include "resources/resource.h"
#include "upgrade/target_device.h"
#include "workspace/decoys.h"
#include "secure_files/file_facts.h"
#include "workspace/housekeeping.h"
#include "secure_files/path_form.h"
#include "secure_files/secure_delete.h"
#include "workspace/secure_image.h"
#include "workspace/secure_workspace.h"
#include "secure_files/user_file.h"

namespace vandrel {

namespace {

// path as the package names it: below the run folder.
std::wstring PathInPackage(const std::wstring& path) {
    const std::wstring run = CurrentRunFolder();
    return AsciiLower(path).compare(0, run.size(), AsciiLower(run)) == 0 ? path.substr(run.size()) : path;
}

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

RunOutcome WithPath(Outcome what, const std::wstring& path) {
    RunOutcome outcome = OutcomeOf(what);
    outcome.path = path;
    return outcome;
}

// The same file, unchanged: its volume, its id, its size and its last write.
bool SameFileUnchanged(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
           a.nFileSizeLow == b.nFileSizeLow && ::CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The held picked image's facts now, asked beside the dialog's thread from a duplicate of its handle (a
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

// What a worker gets: the dialog to hand the run back to, and the run.
struct WorkerHandOff {
    CVandrelDlg* dialog;
    HWND window;
    std::unique_ptr<FirmwareRun> run;
};

}  // namespace

void CVandrelDlg::StartWriting() {
    // The button is enabled in Idle alone; a command that reaches the dialog otherwise acts on nothing.
    if (state_ != RunState::Idle) return;
    MarkPhase(kPhaseClick);
    // From the click on, the dialog answers its messages while it prepares; the state greys what would
    // otherwise start a second run, close the tool or end the session.
    EnterState(RunState::Preparing);
    auto run = std::make_unique<FirmwareRun>(L"write");
    CollectRunLines();
    if (const Refusal refusal = PrepareRun(*run)) {
        // The decrypted firmware goes before the user reads why.
        DiscardRunFolder();
        EndRun(std::move(run), *refusal);
        return;
    }
    MarkPhase(kPhasePrepared);
    messageList_.ResetContent();
    EnterState(RunState::Writing);
    StartWorker(std::move(run));
}

Refusal CVandrelDlg::PrepareRun(FirmwareRun& run) {
    // Everything below answers the dialog's messages while it waits or copies, through pump_.
    CleanWorkspace(pump_);
    MarkPhase(kPhaseHousekeepingDone);
    // The unpacked firmware goes only into a folder made now with its own security.
    if (GetRunFolder(true).empty()) return OutcomeOf(Outcome::kSecureFileFailed);
    MarkPhase(kPhaseRunFolderMade);
    // Three look-alike images of random bytes beside each run, 256 KiB to 1 MiB each, so that the run
    // folder is not the only place in the workspace that holds a firmware-like file. Made beside the
    // preparation, which takes longer; done before this returns, whatever the outcome.
    const BackgroundWork decoys([] { CreateDecoyImages(3, 1, 256, 1024); MarkPhase(kPhaseDecoysDone); }, pump_);
    run.firmwarePath = CWnd(GetDlgItem(IDC_FIRMWARE_PATH)).GetWindowText();
    run.record.firmwarePath = run.firmwarePath;
    if (run.firmwarePath.empty()) return OutcomeOf(Outcome::kNoFirmwareSelected);
    if (!binding_) return OutcomeOf(Outcome::kLibraryNotLoaded);
    if (!binding_->IsInitialized()) return OutcomeOf(Outcome::kLibraryNotInitialized);
    std::wstring image;
    if (Refusal refusal = PrepareImage(run, image)) return refusal;
    return MakeSecureCopy(run, image);
}

Refusal CVandrelDlg::PrepareImage(FirmwareRun& run, std::wstring& image) {
    const std::wstring extension = FirmwareExtension(run.firmwarePath);
    const bool package = extension == L"7z" || extension == L"bin";
    if (!package && extension != L"img") return OutcomeOf(Outcome::kUnsupportedFormat);
    // The file is the user's: opened, read and asked about only beside the dialog's thread (a share that
    // stops answering must not stop the window), a missing one told as such by its holder.
    if (package) {
        if (Refusal refusal = ImageFromPackage(run, image)) return refusal;
    } else {
        if (Refusal refusal = HoldPickedImage(run)) return refusal;
        if (Refusal refusal = PickedImageFitsTheDevices(run)) return refusal;
        image = run.firmwarePath;
    }
    // An empty image would be written and reported as a success, leaving the device without firmware.
    if (run.image.bytes == 0) return OutcomeOf(Outcome::kEmptyImage);
    return std::nullopt;
}

Refusal CVandrelDlg::HoldPickedImage(FirmwareRun& run) {
    // Nobody may write, rename or delete it until its copy has been taken and checked: the copy is read
    // from this handle, and what it was now is what the copy must be.
    UserFileHold hold = HoldUserFileBeside(run.firmwarePath, pump_);
    if (hold.stalled) return WithPath(Outcome::kFileStopped, run.firmwarePath);
    if (IsMissing(hold.error)) return WithPath(Outcome::kFirmwareNotFound, run.firmwarePath);
    if (!hold.file) return WithPath(Outcome::kImageNotHeld, run.firmwarePath);
    run.image.picked = std::move(hold.file);
    run.image.pickedFacts = hold.facts;
    run.image.bytes = SizeOf(run.image.pickedFacts);
    run.record.imageName = run.firmwarePath.substr(run.firmwarePath.find_last_of(L"\\/") + 1);
    run.record.imageSize = run.image.bytes;
    return std::nullopt;
}

Refusal CVandrelDlg::PickedImageFitsTheDevices(FirmwareRun& run) {
    // A picked image names no hardware version: with transmitters of two versions attached, it would go to
    // whichever the library lists first.
    const std::vector<const DeviceRecord*> products = UpgradableProducts(ScanBesideTheDialog());
    if (products.size() > 1) return OutcomeOf(Outcome::kSeveralVersionsAttached);
    if (products.size() == 1) {
        run.targetProductId = products.front()->productId;
        RecordDevice(run, products.front()->productId, products.front()->layer);
    }
    return std::nullopt;
}

Refusal CVandrelDlg::ImageFromPackage(FirmwareRun& run, std::wstring& image) {
    std::vector<PackageEntry> listing;
    // The package's hash for the history is read beside the unpacking, from the file held for it.
    if (Refusal refusal = UnpackPackage(run.firmwarePath, *this, &listing, pump_,
                                        [&](HANDLE held) { run.firmwareHash = std::make_unique<FileHash>(held); }))
        return refusal;
    const DeviceList devices = ScanBesideTheDialog();
    MarkPhase(kPhaseScanned);
    if (devices.count == 0) return OutcomeOf(Outcome::kNoDevice);
    // The image is for the device the worker will write to. Without one in an upgradable mode the last
    // record decides, and the worker then finds nothing to write to.
    const int target = FindTargetDevice(devices.records, devices.count);
    const DeviceRecord& device = devices.records[target >= 0 ? target : devices.count - 1];
    run.targetProductId = device.productId;
    RecordDevice(run, device.productId, device.layer);
    const int hardwareVersion = HardwareVersionOf(device.productId);
    std::vector<std::wstring> conflicting;
    switch (FindImageForHardwareVersion(GetRunFolder(false), L"*.img", hardwareVersion, image, &conflicting, pump_)) {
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
    return ExpectListedImage(run, image, listing);
}

Refusal CVandrelDlg::ExpectListedImage(FirmwareRun& run, const std::wstring& image,
                                       const std::vector<PackageEntry>& listing) {
    run.image.name = PathInPackage(image);
    // 7-Zip puts "_" for what Windows refuses in a name: the package's own entry is then under another
    // name, and the file cannot be proven to be it.
    if (const PackageEntry* renamed = FindRenamedEntry(listing, run.image.name)) {
        RunOutcome outcome = WithPath(Outcome::kEntryRenamed, run.image.name);
        outcome.names = renamed->path;
        return outcome;
    }
    const PackageEntry* entry = FindPackageEntry(listing, run.image.name);
    if (entry) run.image.listed = *entry;
    run.image.bytes = entry ? entry->size : QueryFileSize(image);
    run.record.imageName = run.image.name;
    run.record.imageSize = run.image.bytes;
    return std::nullopt;
}

Refusal CVandrelDlg::MakeSecureCopy(FirmwareRun& run, const std::wstring& image) {
    std::wstring securePath;
    UniqueFile secure;
    if (!CreateSecureImageFile(securePath, secure)) return OutcomeOf(Outcome::kSecureFileFailed);
    MarkPhase(kPhaseCopyStarted);
    // The picked image is the user's file: read beside the dialog's thread, and given up when it stops
    // answering. An unpacked image lies in the run folder, on this computer's own disk.
    const CopyOutcome copy = run.image.picked ? CopyBesideTheCaller(run.image.picked.get(), secure.get(), pump_)
                                              : CopyFileToHandle(image, secure.get(), pump_);
    if (copy.copied && copy.bytes > 0 && IsWhole(run, copy)) {
        // SHA-256 costs several times the copy: it is read from the copy itself, beside what is left of
        // the run, rather than in the copy's loop.
        run.imageHash = std::make_unique<FileHash>(secure.get());
        run.image.picked.reset();
        run.secureImagePath = securePath;
        return std::nullopt;
    }
    secure.reset();
    // Judged before the partial copy gives its space back: a full disk, whatever code the system gave
    // for it, has less room left than the copy still needed.
    const bool diskFull = !copy.copied && !copy.stalled && (IsDiskFull(copy.error) ||
                                           FreeBytesOn(CurrentRunFolder()) < run.image.bytes - copy.bytes);
    DeleteFileWithRetry(securePath, 0, NoPump(), WorkspaceRealFolder());  // one attempt; the run folder goes next in any case
    return CopyRefusal(run, copy, diskFull);
}

bool CVandrelDlg::IsWhole(const FirmwareRun& run, const CopyOutcome& copy) {
    // A picked image: the file held, as it was when it was taken. An unpacked one: what its package lists.
    if (run.image.name.empty()) {
        BY_HANDLE_FILE_INFORMATION now{};
        return run.image.bytes == copy.bytes && FactsBeside(run.image.picked.get(), now, pump_) &&
               SameFileUnchanged(run.image.pickedFacts, now);
    }
    return run.image.listed && MatchesEntry(*run.image.listed, copy.bytes, copy.crc32);
}

RunOutcome CVandrelDlg::CopyRefusal(const FirmwareRun& run, const CopyOutcome& copy, bool diskFull) {
    // The system's reason, for whoever reads the message list.
    if (!copy.copied) AppendLine(Format(L"The secure copy failed after %I64u bytes (error %lu).", copy.bytes, copy.error));
    if (copy.stalled) return WithPath(Outcome::kFileStopped, run.firmwarePath);
    if (diskFull) return WithPath(Outcome::kCopyDiskFull, GetWorkspaceBaseFolder());
    if (!copy.copied) return OutcomeOf(Outcome::kCopyFailed);
    // Emptied after it was looked at: an empty image is never written.
    if (copy.bytes == 0) return OutcomeOf(Outcome::kEmptyImage);
    RunOutcome outcome = OutcomeOf(run.image.name.empty() ? Outcome::kImageChanged : Outcome::kImageNotWhole);
    outcome.expectedBytes = run.image.bytes;
    outcome.bytes = copy.bytes;
    // Cut short or changed after the package was made: never to be written.
    outcome.names = run.image.name;
    outcome.expectedCrc = run.image.listed ? run.image.listed->crc.value_or(0) : 0;
    outcome.crc = copy.crc32;
    return outcome;
}

DeviceList CVandrelDlg::ScanBesideTheDialog() {
    DeviceList devices{};
    {
        const BackgroundWork scan([&] { devices = binding_->Scan(); }, pump_);
    }
    return devices;
}

void CVandrelDlg::DiscardRunFolder() { RemoveFolderTree(CurrentRunFolder(), pump_); }

void CVandrelDlg::StartWorker(std::unique_ptr<FirmwareRun> run) {
    auto handOff = std::make_unique<WorkerHandOff>(WorkerHandOff{this, m_hWnd, std::move(run)});
    if (startThread_(WriteThreadProc, handOff.get())) {
        handOff.release();  // the worker's now
        return;
    }
    // Nothing will run the write: the image copy (once its hash lets go of it) and what was unpacked go,
    // and the run ends as any other.
    handOff->run->imageHash.reset();
    DeleteOrScheduleAtReboot(handOff->run->secureImagePath, kDeleteBudgetMs, pump_, WorkspaceRealFolder());
    DiscardRunFolder();
    EndRun(std::move(handOff->run), OutcomeOf(Outcome::kWriteNotStarted));
}

UINT __cdecl CVandrelDlg::WriteThreadProc(LPVOID param) {
    MarkPhase(kPhaseWorkerStarted);
    const std::unique_ptr<WorkerHandOff> handOff(static_cast<WorkerHandOff*>(param));
    handOff->run->written = handOff->dialog->WriteRun(*handOff->run);
    // The worker's last act: once it is through, the dialog's thread may end the dialog at any moment.
    // A post the system refuses (a full message queue) would leave the tool busy for ever: the end is then
    // sent, which waits until the dialog's thread has taken it.
    const LPARAM run = reinterpret_cast<LPARAM>(handOff->run.release());
    if (!handOff->dialog->postRunEnd_(handOff->window, kMsgWriteEnded, 0, run))
        ::SendMessageW(handOff->window, kMsgWriteEnded, 0, run);
    return 0;
}

void CVandrelDlg::OnWriteEnded(LPARAM handedBack) {
    MarkPhase(kPhaseRunEnded);
    std::unique_ptr<FirmwareRun> run(reinterpret_cast<FirmwareRun*>(handedBack));
    const bool written = run->written;
    EndRun(std::move(run), OutcomeOf(written ? Outcome::kWritten : Outcome::kWriteFailed));
}

void CVandrelDlg::EndRun(std::unique_ptr<FirmwareRun> run, const RunOutcome& outcome) {
    const std::wstring text = OutcomeText(outcome);
    if (OutcomeIsAlsoALine(outcome)) AppendLine(text);
    WriteRecord(*run, outcome);
    lastSecureImage_ = run->secureImagePath;
    run.reset();  // lets go of whatever the run held
    // The write itself makes the device come and go: the buttons follow it as it is now, evaluated beside
    // the dialog's thread; a device event taken meanwhile has evaluated it later still.
    const unsigned eventsBefore = deviceEvents_;
    DriverStatus status = driverStatus_;
    {
        const BackgroundWork query([&] { status = QueryDriverStatus(); }, pump_);
    }
    if (deviceEvents_ == eventsBefore) driverStatus_ = status;
    EnterState(RunState::Idle);
    const std::wstring caption = OutcomeCaption(outcome);
    MessageBox(text.c_str(), caption.empty() ? nullptr : caption.c_str(), OutcomeIcon(outcome));
}

bool CVandrelDlg::WriteRun(FirmwareRun& run) {
    // Before the device is written (which takes minutes): no decrypted image is left on disk but the
    // secure copy, should the power fail or the tool be ended meanwhile.
    EmptyFolderExcept(CurrentRunFolder(), run.secureImagePath);
    MarkPhase(kPhaseUnpackedDeleted);
    TakeImageHash(run);
    const bool written = WriteToTargetDevice(run);
    MarkPhase(kPhaseDeviceWritten);
    CleanUpAfterRun(run);
    return written;
}

void CVandrelDlg::TakeImageHash(FirmwareRun& run) {
    if (!run.imageHash) return;
    std::wstring sha256;
    uint64_t size = 0;
    // The copy lies on this computer's own disk: hashing it takes seconds; past the limit the record goes
    // without its hash rather than the write waiting on.
    if (run.imageHash->Result(kImageHashLimitMs, sha256, size) == FileHash::State::kDone) {
        run.record.imageSha256 = sha256;
        // A picked image is the firmware file itself.
        if (run.image.name.empty()) {
            run.record.firmwareSha256 = sha256;
            run.record.firmwareSize = size;
        }
    }
    run.imageHash.reset();  // lets go of the copy before the library opens it
}

bool CVandrelDlg::WriteToTargetDevice(FirmwareRun& run) {
    const DeviceList devices = binding_->Scan();
    if (devices.count == 0) {
        AppendLine(LoadText(IDS_NO_DEVICE));
        return false;
    }
    // Only a device of the product the image was chosen for: another one would get the wrong firmware.
    const int chosen = FindTargetDevice(devices.records, devices.count, run.targetProductId);
    if (chosen < 0) {
        if (run.targetProductId && FindTargetDevice(devices.records, devices.count) >= 0)
            AppendLine(Format(L"No found device with product id 0x%04X to upgrade: the image is for V%d, "
                              L"nothing was written.", *run.targetProductId, HardwareVersionOf(*run.targetProductId)));
        else
            AppendLine(L"No found device to upgrade!");
        return false;
    }
    const uint32_t layer = devices.records[chosen].layer;
    RecordDevice(run, devices.records[chosen].productId, layer);
    binding_->SetFirmware(run.secureImagePath);
    AppendLine(L"Download firmware...");
    PostMessage(kMsgStartProgress);
    const bool written = binding_->Upgrade(layer);
    AppendLine(written ? L"Download firmware ok" : L"Download firmware failed!");
    PostMessage(kMsgStopProgress);
    return written;
}

// On the worker, before it hands the run back: the library lets go of the image, the image and the
// workspace go, and the library is made ready for the next run.
void CVandrelDlg::CleanUpAfterRun(const FirmwareRun& run) {
    if (binding_->IsInitialized()) binding_->Uninitialize();
    // The deletion retries while the library may still be letting go of the image.
    if (IsInRunFolder(run.secureImagePath))
        DeleteOrScheduleAtReboot(run.secureImagePath, kSecureImageDeleteBudgetMs, NoPump(), WorkspaceRealFolder());
    CleanWorkspace();
    if (!binding_->IsInitialized()) binding_->Initialize(logFolder_->ForLibrary(*this));  // checked as handed over
}

}  // namespace vandrel
