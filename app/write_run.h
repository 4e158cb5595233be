// One firmware write run, from the click to its end: the firmware path, the image it must be, the product
// it is for, its run folder, the secure copy with its hash, and its history record with the lines. The
// preparation runs on the dialog's thread, the write on a worker; the host is the window they report to.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run_host.h"
#include "app/run_record.h"
#include "common/dialog_output.h"
#include "common/file_hash.h"
#include "common/run_outcome.h"
#include "common/unique_handle.h"
#include "package/firmware_authenticity.h"
#include "package/package_listing.h"
#include "secure_files/secure_delete.h"
#include "workspace/run_folder.h"

namespace vandrel {

struct CopyOutcome;

// What the image to be copied must be: what the package lists for it (name: its path in the package),
// or, for a picked image (no name), the file held from its check to the end of its copy with what it
// was when it was taken.
struct ExpectedImage {
    std::wstring name;
    std::optional<PackageEntry> listed;
    uint64_t bytes = 0;
    UniqueFile picked;
    BY_HANDLE_FILE_INFORMATION pickedFacts{};
};

class WriteRun {
public:
    // firmwarePath: the path box's text at the click.
    WriteRun(std::wstring firmwarePath, RunHost& host);

    // Everything before the worker, answering through the host's pump: workspace, run folder, decoys,
    // checks, image, secure copy. Nothing when the worker may write; else why not.
    Refusal Prepare();
    // The worker's part: the device written with the secure copy, then the copy and the workspace gone and
    // the library initialised again, whatever the outcome.
    RunOutcome Write();
    // After a refusal, or when no worker could be started: the user's file is let go, the secure copy and
    // the run folder with what was unpacked go.
    void Discard();

    RunRecord& Record() { return record_; }
    // Where the secure copy is while the run holds it (its final path, taken now); empty before it was
    // made and after it was let go.
    std::wstring SecureImagePath() const;

private:
    // The run's lines: into its record and onto the host's message list. No step of a run shows a box
    // of its own; each ends in an outcome.
    class Lines : public DialogOutput {
    public:
        Lines(RunRecord& record, RunHost& host) : record_(record), host_(host) {}
        void AppendLine(const std::wstring& line) override;
        int ShowMessageBox(const std::wstring&, const wchar_t*, UINT) override { return IDOK; }

    private:
        RunRecord& record_;
        RunHost& host_;
    };

    Refusal PrepareImage(std::wstring& image);
    // A signed firmware's signature against its bytes as hashed (the package held for 7-Zip, or the secure
    // copy of a picked image), waited for here: the worker never starts before the verdict. Its refusal
    // goes before an earlier one.
    Refusal CheckSignedBytes(Refusal earlier);
    FileHash::Priority HashPriority() const;
    // A picked image, held from here to the end of its copy, and what it is now.
    Refusal HoldPickedImage();
    // Refused when transmitters of more than one product are attached for a picked image.
    Refusal PickedImageFitsTheDevices();
    Refusal ImageFromPackage(std::wstring& image);
    // What the package says of the chosen image: the unpacked file must be exactly that.
    Refusal ExpectListedImage(const std::wstring& image, const std::vector<PackageEntry>& listing);
    Refusal MakeSecureCopy(const std::wstring& image);
    // Whether the copy is the image as expected: its size, and its CRC where the package lists one; a
    // picked image also still the file that was held, unchanged (asked beside the preparing thread).
    bool IsWhole(const CopyOutcome& copy);
    // Why a secure copy failed (for want of disk space, or else) or is not the expected image.
    RunOutcome CopyRefusal(const CopyOutcome& copy, bool diskFull);
    // The library's scan, made beside the preparing thread, which answers meanwhile.
    DeviceList ScanBeside();
    // path as the package names it: below the run folder.
    std::wstring PathInPackage(const std::wstring& path) const;

    // The secure copy's SHA-256 into the record, once it is read; the copy is then the library's alone.
    void TakeImageHash();
    RunOutcome WriteToTargetDevice();
    void CleanUpAfterWrite();

    RunHost& host_;
    const std::wstring firmwarePath_;
    // Made by the preparation, with its own security, and held to the end of the run; everything of the run
    // is unpacked and copied there.
    RunFolder folder_;
    // The run folder's path as the image walk was given it: the package's names are below it.
    std::wstring walkedFolder_;
    ExpectedImage image_;
    // The product id of the device the image was chosen for; the worker writes into no other. Empty for
    // a picked image when no upgradable device was there.
    std::optional<uint16_t> targetProductId_;
    // The secure copy's name in the run folder, and the copy held for reading only from its check until the
    // library has written it and let go: nobody can change, rename or delete it meanwhile.
    std::wstring secureName_;
    UniqueFile secureCopy_;
    // The secure copy's SHA-256, read beside the end of the preparation from the copy's own handle; the
    // worker takes it before the library gets the file.
    std::unique_ptr<FileHash> imageHash_;
    // How long Discard retries a file another program holds.
    DWORD discardBudgetMs_ = kDeleteBudgetMs;
    RunRecord record_;
    Lines lines_;
    FirmwareAuthenticity authenticity_;
};

}  // namespace vandrel
