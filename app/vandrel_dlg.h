// The main dialog: the tool's only window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/history_record.h"
#include "app/log_folder.h"
#include "app/progress_display.h"
#include "app/run_host.h"
#include "app/run_record.h"
#include "app/run_state.h"
#include "app/write_run.h"
#include "common/dialog_output.h"
#include "common/dispatching_wait.h"
#include "common/run_outcome.h"
#include "common/time_limited_work.h"
#include "common/unique_handle.h"
#include "driver/driver_status.h"
#include "framework/afxwin.h"
#include "upgrade/rk_upgrade_api.h"
#include "upgrade/upgrade_library.h"

namespace vandrel {

class CVandrelDlg : public CDialog, public DialogOutput, public RunHost {
public:
    CVandrelDlg();
    ~CVandrelDlg() override;

    // The template's caption in the user-interface language: the title without the version suffix.
    static std::wstring TemplateCaption();

    // Starts a thread running proc(param); false when it could not be started. Tests replace it to
    // make the start fail.
    using ThreadStarter = bool (*)(AFX_THREADPROC proc, LPVOID param);
    void SetThreadStarter(ThreadStarter starter) { startThread_ = starter; }
    // Posts the end of a write run to the dialog (PostMessageW); tests replace it to refuse the post.
    using MessagePoster = BOOL(WINAPI*)(HWND window, UINT message, WPARAM wp, LPARAM lp);
    void SetRunEndPoster(MessagePoster poster) { postRunEnd_ = poster; }
    // An event the dialog sets once its initialisation is done, so that a second start can wait for it
    // before it raises this window; none by default.
    void SetReadyEvent(HANDLE ready) { readyEvent_ = ready; }

    // DialogOutput: the hidden message list and message boxes owned by this dialog.
    void AppendLine(const std::wstring& line) override;
    int ShowMessageBox(const std::wstring& text, const wchar_t* caption, UINT type) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    // The one place that changes the state: it enables exactly the controls that can act, greys the
    // close box while a close would be refused, sets the cursor and keeps the session from ending while
    // firmware is at stake.
    void EnterState(RunState next);
    // The device buttons and hints follow the driver status (the buttons only where the state lets them).
    void ShowDriverStatus(bool withLine);
    bool OnSetCursor();

    bool OnCommand(UINT id, UINT code);
    bool OnPaint();
    // Ends the dialog through the close sequence, unless the state refuses it or the sequence does.
    void RequestClose();
    // Drops the device notifications, removes the driver, cleans up and uninitialises the library; false
    // when the driver removal failed, mayRefuse is set, and the dialog must stay. Lines and boxes go to
    // output.
    bool RunCloseSequence(DialogOutput& output, bool mayRefuse);
    // The session ends (logoff, shutdown): when idle, the close sequence without boxes, then the dialog
    // ends; under a run or a close, the workspace is emptied at once, what is held registered for restart.
    void OnEndSession(bool ending);
    void OnTimer(UINT_PTR id);
    void SelectFirmware();
    void OnConfirmFirmwareVersion();
    bool OnQueryEndSession(LRESULT& result);
    void OnDeviceChange(UINT eventCode);

    // The dialog's side of a write run (dialog_run.cpp): the click, the worker, the end.
    void StartWriting();
    void StartWorker(std::unique_ptr<WriteRun> run);
    static UINT __cdecl WriteThreadProc(LPVOID param);
    // The worker's end, on the dialog's thread: it hands the run back with its outcome.
    void OnWriteEnded(LPARAM handOff);
    // The end of every write run and version read, its clean-up done: the history record is written,
    // the dialog goes back to idle, then the outcome's box tells the user.
    void EndRun(RunRecord& record, const RunOutcome& outcome);
    // Writes the record from a worker, waiting for it a while; the package's hash gets as long
    // (run_history.cpp). The message list's lines are the run's no longer.
    void WriteRecord(RunRecord& record, const RunOutcome& outcome);

    // RunHost, for the write run: the dialog's pump, its message list, the progress posts, the binding.
    MessagePump& Pump() override;
    void ShowLine(const std::wstring& line) override;
    void PostProgress(bool writing) override;
    UpgradeLibrary* Library() override;
    std::wstring LibraryLogFolder() override;

    void SetTitleWithVersion();
    void BindUpgradeLibrary();
    void CreateProgressBar();
    void RegisterDeviceNotifications();

    std::wstring moduleFolder_;
    // Log\ beside the tool, or the workspace's when that is refused: the history and the library's log.
    // Shared with the history's writer, which may outlive the dialog's wait for it at the end.
    std::shared_ptr<LogFolder> logFolder_ = std::make_shared<LogFolder>();
    CListBox messageList_;
    HICON icon_ = nullptr;
    CProgressCtrl progressBar_;
    ProgressDisplay progress_;
    UniqueDeviceNotify deviceNotification_;
    std::unique_ptr<UpgradeLibrary> binding_;
    // Changed only on the dialog's thread, by EnterState.
    RunState state_ = RunState::Starting;
    // The last evaluation of the device and driver, which the device buttons follow in Idle.
    DriverStatus driverStatus_ = DriverStatus::NoDriverNoDevice;
    // How many device events have been evaluated: an evaluation made beside them must not undo theirs.
    unsigned deviceEvents_ = 0;
    // Keeps the window answering while the dialog's thread waits or copies.
    DispatchingPump pump_;
    ThreadStarter startThread_;
    MessagePoster postRunEnd_ = &::PostMessageW;
    HANDLE readyEvent_ = nullptr;
    // A close request was refused for a failed driver removal: the next one ends the tool regardless.
    bool closeRefused_ = false;
    // The record of the run under way, which the dialog's own lines go into too (AppendLine is also called
    // beside the dialog's thread); null between runs.
    std::atomic<RunRecord*> activeRecord_{nullptr};
    // Writes the history records, each within a time limit.
    TimeLimitedWork recordWriter_;
};

}  // namespace vandrel
