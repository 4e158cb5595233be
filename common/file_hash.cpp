#include "common/file_hash.h"

#include "common/sha256.h"

namespace vandrel {

FileHash::FileHash(HANDLE file) {
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return;
    file_.reset(duplicate);
    thread_.reset(::CreateThread(nullptr, 0, Run, this, 0, nullptr));
}

FileHash::~FileHash() {
    stop_ = true;
    if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
}

FileHash::State FileHash::Result(DWORD limitMs, std::wstring& sha256, uint64_t& size) {
    if (!thread_) return State::kFailed;
    if (::WaitForSingleObject(thread_.get(), limitMs) != WAIT_OBJECT_0) return State::kNotInTime;
    if (sha256_.empty()) return State::kFailed;
    sha256 = sha256_;
    size = size_;
    return State::kDone;
}

DWORD WINAPI FileHash::Run(LPVOID param) {
    auto* self = static_cast<FileHash*>(param);
    self->sha256_ = Sha256OfHandle(self->file_.get(), &self->size_, &self->stop_);
    return 0;
}

}  // namespace vandrel
