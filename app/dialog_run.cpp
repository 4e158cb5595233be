// The dialog's side of a write run: the click, the worker's start and the end of every run (the record,
// back to idle, the box). The run itself is a WriteRun (write_run.h).
#include "app/vandrel_dlg.h"

#include "app/messages.h"
#include "common/background_work.h"
#include "common/phase_marks.h"
#include "resources/resource.h"

namespace vandrel {

namespace {

// What a worker gets, and hands back with its outcome: the dialog to hand it to, and the run.
struct WorkerHandOff {
    CVandrelDlg* dialog;
    HWND window;
    std::unique_ptr<WriteRun> run;
    RunOutcome outcome;
};

}  // namespace

void CVandrelDlg::StartWriting() {
    // The button is enabled in Idle alone; a command that reaches the dialog otherwise acts on nothing.
    if (state_ != RunState::Idle) return;
    MarkPhase(kPhaseClick);
    // From the click on, the dialog answers its messages while it prepares; the state greys what would
    // otherwise start a second run, close the tool or end the session.
    EnterState(RunState::Preparing);
    auto run = std::make_unique<WriteRun>(CWnd(GetDlgItem(IDC_FIRMWARE_PATH)).GetWindowText(), *this);
    activeRecord_ = &run->Record();
    if (const Refusal refusal = run->Prepare()) {
        // The decrypted firmware goes before the user reads why.
        run->Discard();
        EndRun(run->Record(), *refusal);
        return;
    }
    MarkPhase(kPhasePrepared);
    messageList_.ResetContent();
    EnterState(RunState::Writing);
    StartWorker(std::move(run));
}

void CVandrelDlg::StartWorker(std::unique_ptr<WriteRun> run) {
    auto handOff = std::make_unique<WorkerHandOff>(WorkerHandOff{this, m_hWnd, std::move(run), {}});
    if (startThread_(WriteThreadProc, handOff.get())) {
        handOff.release();  // the worker's now
        return;
    }
    // Nothing will run the write: the image copy and what was unpacked go, and the run ends as any other.
    handOff->run->Discard();
    EndRun(handOff->run->Record(), OutcomeOf(Outcome::kWriteNotStarted));
}

UINT __cdecl CVandrelDlg::WriteThreadProc(LPVOID param) {
    MarkPhase(kPhaseWorkerStarted);
    std::unique_ptr<WorkerHandOff> handOff(static_cast<WorkerHandOff*>(param));
    handOff->outcome = handOff->run->Write();
    // The worker's last act: once it is through, the dialog's thread may end the dialog at any moment.
    // A post the system refuses (a full message queue) would leave the tool busy for ever: the end is then
    // sent, which waits until the dialog's thread has taken it.
    const HWND window = handOff->window;
    const MessagePoster post = handOff->dialog->postRunEnd_;
    const LPARAM handedBack = reinterpret_cast<LPARAM>(handOff.release());
    if (!post(window, kMsgWriteEnded, 0, handedBack)) ::SendMessageW(window, kMsgWriteEnded, 0, handedBack);
    return 0;
}

void CVandrelDlg::OnWriteEnded(LPARAM handedBack) {
    MarkPhase(kPhaseRunEnded);
    const std::unique_ptr<WorkerHandOff> handOff(reinterpret_cast<WorkerHandOff*>(handedBack));
    EndRun(handOff->run->Record(), handOff->outcome);
}

void CVandrelDlg::EndRun(RunRecord& record, const RunOutcome& outcome) {
    TellOutcomeLine(outcome, *this);
    WriteRecord(record, outcome);
    // The write itself makes the device come and go: the buttons follow it as it is now, evaluated beside
    // the dialog's thread; a device event taken meanwhile has evaluated it later still.
    const unsigned eventsBefore = deviceEvents_;
    DriverStatus status = driverStatus_;
    {
        const BackgroundWork query([&] { status = QueryDriverStatus(); }, pump_);
    }
    if (deviceEvents_ == eventsBefore) driverStatus_ = status;
    EnterState(RunState::Idle);
    MarkPhase(kPhaseResultShown);
    ShowOutcomeBox(outcome, *this);
}

// RunHost: the write run's view of the dialog.
MessagePump& CVandrelDlg::Pump() { return pump_; }

void CVandrelDlg::ShowLine(const std::wstring& line) { messageList_.AddString(line); }

void CVandrelDlg::PostProgress(bool writing) { PostMessage(writing ? kMsgStartProgress : kMsgStopProgress); }

UpgradeLibrary* CVandrelDlg::Library() { return binding_.get(); }

std::wstring CVandrelDlg::LibraryLogFolder() { return logFolder_->ForLibrary(*this); }

}  // namespace vandrel
