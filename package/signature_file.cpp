/*
 * Reads the signature file beside a firmware file without blocking the dialog. HoldUserFileBeside
 * opens it and reports a stall, an error, or the held handle with its size. The read then runs
 * through RunWhileProgressing while pump keeps running. Every return sets exactly one
 * SignatureFileRead state, and content is filled only for kRead.
 */
#include "package/signature_file.h"

#include <memory>

#include "common/background_work.h"
#include "package/firmware_signature.h"
#include "secure_files/user_file.h"

namespace vandrel {

namespace {

// Either error counts as no signature file (kAbsent); any other failed open is kUnreadable, with
// its error kept.
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& facts) {
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
    return (static_cast<uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
}

}  // namespace

std::wstring SignatureFilePath(const std::wstring& firmwarePath) { return firmwarePath + L".sig"; }

SignatureFileRead ReadSignatureFile(const std::wstring& path, MessagePump& pump) {
    SignatureFileRead read;
    UserFileHold hold = HoldUserFileBeside(path, pump);
    if (hold.stalled) {
        read.state = SignatureFileRead::State::kStalled;
        return read;
    }
    if (!hold.file) {
        read.state = IsMissing(hold.error) ? SignatureFileRead::State::kAbsent : SignatureFileRead::State::kUnreadable;
        read.error = hold.error;
        return read;
    }
    // This check runs before any buffer exists, so the buffer size never depends on the file.
    if (SizeOf(hold.facts) > kMaxSignatureFileBytes) {
        read.state = SignatureFileRead::State::kTooLarge;
        return read;
    }

    // One read of one byte more than a signature file may hold: a file that grew since its size was
    // asked cannot be, since it is held against writing.
    struct Job {
        UniqueFile file;
        std::string bytes = std::string(kMaxSignatureFileBytes + 1, '\0');
        DWORD got = 0;
        DWORD error = ERROR_SUCCESS;
    };
    // The worker's lambda also captures this shared pointer, so the handle and buffer live as long
    // as that lambda copy does, not only for this call.
    auto job = std::make_shared<Job>();
    job->file = std::move(hold.file);
    const bool ended = RunWhileProgressing(
        [job] {
            if (!::ReadFile(job->file.get(), &job->bytes[0], static_cast<DWORD>(job->bytes.size()), &job->got, nullptr))
                job->error = ::GetLastError();
        },
        [] { return uint64_t{0}; }, pump);
    if (!ended) {
        read.state = SignatureFileRead::State::kStalled;
    } else if (job->error != ERROR_SUCCESS) {
        read.state = SignatureFileRead::State::kUnreadable;
        read.error = job->error;
    } else if (job->got > kMaxSignatureFileBytes) {
        read.state = SignatureFileRead::State::kTooLarge;
    } else {
        read.state = SignatureFileRead::State::kRead;
        read.content.assign(job->bytes.data(), job->got);
    }
    return read;
}

}  // namespace vandrel
