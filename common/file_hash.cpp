#include "common/file_hash.h"

#include "common/sha256.h"

namespace vandrel {

FileHash::FileHash(HANDLE file) {
    job_->file = DuplicateFile(file);
    if (!job_->file) return;
    auto* handed = new std::shared_ptr<Job>(job_);
    thread_.reset(::CreateThread(nullptr, 0, Run, handed, 0, nullptr));
    if (!thread_) delete handed;
}

FileHash::~FileHash() {
    if (!thread_) return;
    job_->stop = true;
    ::CancelSynchronousIo(thread_.get());
    ::WaitForSingleObject(thread_.get(), kEndWaitMs);
}

FileHash::State FileHash::Result(DWORD limitMs, std::wstring& sha256, uint64_t& size) {
    if (!thread_) return State::kFailed;
    if (::WaitForSingleObject(thread_.get(), limitMs) != WAIT_OBJECT_0) return State::kNotInTime;
    if (job_->sha256.empty()) return State::kFailed;
    sha256 = job_->sha256;
    size = job_->size;
    return State::kDone;
}

DWORD WINAPI FileHash::Run(LPVOID param) {
    const std::unique_ptr<std::shared_ptr<Job>> handed(static_cast<std::shared_ptr<Job>*>(param));
    Job& job = **handed;
    // The hash is for the history only: it gives way to the work the user waits for (7-Zip, the secure
    // copy), in the processor and, where Windows keeps it, on the disk too.
    if (!::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN))
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    job.sha256 = Sha256OfHandle(job.file.get(), &job.size, &job.stop);
    return 0;
}

}  // namespace vandrel
