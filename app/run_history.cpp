// The write history, as the main dialog keeps it: which firmware went into which transmitter, when,
// and how it ended, one record per write run (refusals included) and per version read.
#include "app/vandrel_dlg.h"

#include "driver/present_devices.h"

namespace vandrel {

namespace {

// How long the record's writer waits for the package's hash, and the dialog for the writer: a run's
// result is never held back by either for longer.
constexpr DWORD kHashLimitMs = 3000;
constexpr DWORD kRecordLimitMs = 5000;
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

}  // namespace

void CVandrelDlg::RecordDevice(FirmwareRun& run, uint16_t productId, uint32_t layer) {
    run.record.productId = productId;
    run.record.deviceInstance = DeviceInstanceAt(kRockchipVendorId, productId, layer);
}

void CVandrelDlg::CollectRunLines() {
    const std::lock_guard<std::mutex> lock(runLines_.guard);
    runLines_.collecting = true;
    runLines_.lines.clear();
}

void CVandrelDlg::WriteRecord(FirmwareRun& run, const RunOutcome& outcome) {
    HistoryRecord fields = run.record;
    {
        const std::lock_guard<std::mutex> lock(runLines_.guard);
        runLines_.collecting = false;
        fields.lines.swap(runLines_.lines);
    }
    fields.result = OutcomeText(outcome);
    fields.resultCode = OutcomeCode(outcome);
    fields.durationMs = ::GetTickCount64() - run.started;
    // An image that never went to the device has no part in what happened.
    if (!WroteTheDevice(outcome.what)) fields.imageSha256.clear();
    // The writer takes the hash with it: past the dialog's wait it finishes alone, and lets the package go.
    std::shared_ptr<FileHash> hash(std::move(run.firmwareHash));
    recordWriter_.Run(
        [this, fields, hash]() mutable {
            TakeFirmwareHash(hash.get(), fields);
            hash.reset();
            logFolder_.AppendRecord(fields, *this);
        },
        kRecordLimitMs, pump_);
}

}  // namespace vandrel
