// The write history, as the main dialog keeps it: which firmware went into which transmitter, when,
// and how it ended, one record per write run (refusals included) and per version read.
#include "app/vandrel_dlg.h"

namespace vandrel {

namespace {

// How long the record's writer waits for the package's hash, and the dialog for the writer: a run's
// result is never held back by either for longer.
constexpr DWORD kHashLimitMs = 3000;
constexpr DWORD kRecordLimitMs = 5000;
// How long the dialog waits for the copy beside the tool once the record of truth is written: it lands
// before the box as a rule, and one that stalls holds up the box no longer and nothing else at all.
constexpr DWORD kCopyLimitMs = 2000;
// What the SHA-256 column says of a hash that was not there in time.
constexpr wchar_t kNotInTime[] = L"not computed in time";

// The package's hash into the record, once it is there or past the limit.
void TakeFirmwareHash(FileHash* hash, HistoryRecord& fields) {
    if (!hash) return;
    std::wstring sha256;
    uint64_t size = 0;
    switch (hash->Result(kHashLimitMs, sha256, size)) {
    case FileHash::State::kDone:
        fields.firmwareSha256 = sha256;
        fields.firmwareSize = size;
        break;
    case FileHash::State::kNotInTime: fields.firmwareSha256 = kNotInTime; break;
    case FileHash::State::kFailed: break;
    }
}

bool WroteTheDevice(Outcome what) { return what == Outcome::kWritten || what == Outcome::kWriteFailed; }

// The message list alone, by its window: what the history's writers tell, also should they finish after the
// dialog has stopped waiting for them and is gone (a window that is gone takes no line, and nothing hangs).
class MessageListLines : public DialogOutput {
public:
    explicit MessageListLines(HWND list) : list_(list) {}
    void AppendLine(const std::wstring& line) override {
        ::SendMessageTimeoutW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()),
                              SMTO_BLOCK | SMTO_ABORTIFHUNG, kRecordLimitMs, nullptr);
    }
    int ShowMessageBox(const std::wstring&, const wchar_t*, UINT) override { return IDOK; }

private:
    HWND list_;
};

}  // namespace

void CVandrelDlg::WriteRecord(RunRecord& record, const RunOutcome& outcome) {
    // The lines end with the record: what the list gets from here on is no longer the run's.
    activeRecord_ = nullptr;
    HistoryRecord fields = record.fields;
    fields.lines = record.TakeLines();
    fields.result = OutcomeText(outcome);
    fields.resultCode = OutcomeCode(outcome);
    fields.durationMs = ::GetTickCount64() - record.started;
    // An image that never went to the device has no part in what happened.
    if (!WroteTheDevice(outcome.what)) fields.imageSha256.clear();
    // The writer takes the hash with it: past the dialog's wait it finishes alone, and lets the package go.
    std::shared_ptr<FileHash> hash(std::move(record.firmwareHash));
    // Nothing of the dialog itself: the writer owns what it uses.
    const bool recorded = recordWriter_.Run(
        [logFolder = logFolder_, lines = std::make_shared<MessageListLines>(messageList_.m_hWnd), fields,
         hash]() mutable {
            TakeFirmwareHash(hash.get(), fields);
            hash.reset();
            // The copy beside the tool is written on a chain of its own: this writer, and the next record's,
            // never wait for it.
            logFolder->AppendRecord(fields, lines);
        },
        kRecordLimitMs, pump_);
    if (!recorded) return;
    if (const UniqueHandle copy = logFolder_->LastCopy()) pump_.Wait(copy.get(), kCopyLimitMs);
}

}  // namespace vandrel
