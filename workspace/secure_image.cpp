#include "workspace/secure_image.h"

#include <memory>

#include "common/background_work.h"
#include "common/crc32.h"
#include "common/phase_marks.h"
#include "secure_files/file_content.h"
#include "secure_files/relative_file.h"
#include "secure_files/user_file.h"
#include "workspace/secure_workspace.h"

namespace vandrel {

bool CreateSecureImageFile(const RunFolder& folder, std::wstring& name, UniqueFile& file) {
    file.reset();
    const std::wstring digits = MakeNameDigits();
    if (folder.empty() || digits.empty()) return false;

    const std::wstring candidate = L"fw_" + digits + L".img";
    UniqueFile created = CreateRunFile(folder, candidate);
    if (!created) return false;
    file = std::move(created);
    name = candidate;
    return true;
}

UniqueFile CreateRunFile(const RunFolder& folder, const std::wstring& name) {
    if (folder.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return UniqueFile();
    }
    // No descriptor of its own: it inherits the run folder's owner-only list and label.
    return OpenRelative(folder.handle(), name, GENERIC_READ | GENERIC_WRITE, 0, RelativeDisposition::kCreateNew,
                        false, true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
}

UniqueFile HoldWrittenCopy(const RunFolder& folder, const std::wstring& name, UniqueFile written) {
    BY_HANDLE_FILE_INFORMATION before{};
    if (!written || !::GetFileInformationByHandle(written.get(), &before)) return UniqueFile();
    // The writer goes first: a reader that shares only reading cannot open beside it. Between the two, the
    // run folder's own access list and label keep every program below the tool out.
    written.reset();
    UniqueFile held = OpenRelative(folder.handle(), name, GENERIC_READ, FILE_SHARE_READ,
                                   RelativeDisposition::kOpenExisting);
    BY_HANDLE_FILE_INFORMATION now{};
    if (!held || !::GetFileInformationByHandle(held.get(), &now) ||
        now.dwVolumeSerialNumber != before.dwVolumeSerialNumber || now.nFileIndexHigh != before.nFileIndexHigh ||
        now.nFileIndexLow != before.nFileIndexLow || now.nFileSizeHigh != before.nFileSizeHigh ||
        now.nFileSizeLow != before.nFileSizeLow)
        return UniqueFile();
    return held;
}

CopyOutcome CopyFileToHandle(const std::wstring& source, HANDLE destination, MessagePump& pump) {
    const UniqueFile input = HoldUserFile(source);
    if (!input) {
        CopyOutcome outcome;
        outcome.error = ::GetLastError();
        return outcome;
    }
    return CopyHandleToHandle(input.get(), destination, pump);
}

CopyOutcome CopyHandleToHandle(HANDLE source, HANDLE destination, MessagePump& pump) {
    return CopyCounting(source, destination, pump, nullptr);
}

CopyOutcome CopyCounting(HANDLE source, HANDLE destination, MessagePump& pump, std::atomic<uint64_t>* progress) {
    CopyOutcome outcome;
    ::SetFilePointer(destination, 0, nullptr, FILE_BEGIN);
    static_assert(kFileBlockBytes <= 65536, "the block lives on the stack");
    char block[kFileBlockBytes];
    outcome.copied = true;
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(source, block, kFileBlockBytes, &read, nullptr)) {
            outcome.copied = false;
            outcome.error = ::GetLastError();
            break;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (!::WriteFile(destination, block, read, &written, nullptr) || written != read) {
            const DWORD error = ::GetLastError();
            outcome.copied = false;
            outcome.error = error != ERROR_SUCCESS ? error : ERROR_DISK_FULL;
            break;
        }
        outcome.crc32 = UpdateCrc32(outcome.crc32, block, read);
        outcome.bytes += read;
        if (progress) *progress = outcome.bytes;
        pump.Pump();  // a large image must not stop the dialog answering
    }
    MarkPhase(kPhaseCopied);
    FlushPumping(destination, pump);
    MarkPhase(kPhaseFlushed);
    return outcome;
}

namespace {

// What the copy's thread owns: duplicates of both handles and its result. Shared with the caller, and
// kept by the thread alone when the caller stops waiting for a copy that made no progress.
struct CopyJob {
    UniqueFile source;
    UniqueFile destination;
    std::atomic<uint64_t> progress{0};
    CopyOutcome outcome;
};

}  // namespace

CopyOutcome CopyBesideTheCaller(HANDLE source, HANDLE destination, MessagePump& pump) {
    auto job = std::make_shared<CopyJob>();
    job->source = DuplicateFile(source);
    job->destination = DuplicateFile(destination);
    if (!job->source || !job->destination) return CopyHandleToHandle(source, destination, pump);
    const bool ended = RunWhileProgressing(
        [job] { job->outcome = CopyCounting(job->source.get(), job->destination.get(), NoPump(), &job->progress); },
        [job] { return job->progress.load(); }, pump);
    if (ended) return job->outcome;
    CopyOutcome stalled;
    stalled.stalled = true;
    stalled.bytes = job->progress.load();
    stalled.error = ERROR_TIMEOUT;
    return stalled;
}

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

}  // namespace vandrel
