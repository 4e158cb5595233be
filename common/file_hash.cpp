#include "common/file_hash.h"

#include "common/background_work.h"
#include "common/sha256.h"

namespace vandrel {

namespace {

// Counts the blocks the hash has read (it pumps once after each), for a waiter that judges its progress.
class BlockCounter : public MessagePump {
public:
    explicit BlockCounter(std::atomic<uint64_t>& blocks) : blocks_(blocks) {}
    void Pump() override { ++blocks_; }
    DWORD Wait(HANDLE handle, DWORD timeoutMs) override { return ::WaitForSingleObject(handle, timeoutMs); }
    void Sleep(DWORD ms) override { ::Sleep(ms); }

private:
    std::atomic<uint64_t>& blocks_;
};

}  // namespace

FileHash::FileHash(HANDLE file, Priority priority) {
    job_->priority = priority;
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
    return Taken(sha256, size);
}

FileHash::State FileHash::ResultWhileProgressing(MessagePump& pump, std::wstring& sha256, uint64_t& size) {
    if (!thread_) return State::kFailed;
    const std::shared_ptr<Job> job = job_;
    const DWORD waited = WaitWhileProgressing(thread_.get(), [job] { return job->blocksRead.load(); }, pump);
    if (waited == WAIT_TIMEOUT) return State::kNotInTime;
    if (waited != WAIT_OBJECT_0) return State::kFailed;
    return Taken(sha256, size);
}

FileHash::State FileHash::Taken(std::wstring& sha256, uint64_t& size) const {
    if (job_->sha256.empty()) return State::kFailed;
    sha256 = job_->sha256;
    size = job_->size;
    return State::kDone;
}

DWORD WINAPI FileHash::Run(LPVOID param) {
    const std::unique_ptr<std::shared_ptr<Job>> handed(static_cast<std::shared_ptr<Job>*>(param));
    Job& job = **handed;
    // A hash for the history only gives way to the work the user waits for (7-Zip, the secure copy), in
    // the processor and, where Windows keeps it, on the disk too.
    if (job.priority == Priority::kBackground && !::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN))
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    BlockCounter counter(job.blocksRead);
    job.sha256 = Sha256OfHandle(job.file.get(), &job.size, &job.stop, counter);
    job.file.reset();  // read: let go at once, so that a copy in the run folder can go with it
    return 0;
}

}  // namespace vandrel
