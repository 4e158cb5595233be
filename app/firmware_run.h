// One write run or version read, from the click to its end: what it works on and what its history
// record says. The dialog prepares it, the write's worker takes it and hands it back, the dialog ends it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/history_record.h"
#include "common/file_hash.h"
#include "common/unique_handle.h"
#include "package/package_listing.h"

namespace vandrel {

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

struct FirmwareRun {
    // Opens the record: now, the tool's version, the action ("write" or "version read").
    explicit FirmwareRun(const wchar_t* action);

    std::wstring firmwarePath;
    ExpectedImage image;
    // The product id of the device the image was chosen for; the worker writes into no other. Empty for
    // a picked image when no upgradable device was there.
    std::optional<uint16_t> targetProductId;
    std::wstring secureImagePath;
    // The firmware package's SHA-256, read beside its unpacking from the file held for it.
    std::unique_ptr<FileHash> firmwareHash;
    // The secure copy's SHA-256, read beside the end of the preparation from the copy's own handle; the
    // worker takes it before the library gets the file.
    std::unique_ptr<FileHash> imageHash;
    HistoryRecord record;
    ULONGLONG started = 0;
    // How the worker's part ended (the write and its clean-up).
    bool written = false;
};

}  // namespace vandrel
