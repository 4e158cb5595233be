// The main dialog: the tool's only window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/firmware_run.h"
#include "app/history_record.h"
#include "app/log_folder.h"
#include "app/progress_display.h"
#include "app/run_state.h"
#include "common/dialog_output.h"
#include "common/dispatching_wait.h"
#include "common/run_outcome.h"
#include "common/time_limited_work.h"
#include "common/unique_handle.h"
#include "driver/driver_status.h"
#include "framework/afxwin.h"
#include "package/package_listing.h"
#include "upgrade/rk_upgrade_api.h"
#include "upgrade/upgrade_library.h"

namespace vandrel {

struct CopyOutcome;

class CVandrelDlg : public CDialog, public DialogOutput {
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

    // The write run (write_run.cpp): preparation on the dialog's thread, device work on a worker.
    void StartWriting();
    // Everything before the worker: workspace, decoys, checks, image, secure copy; the refusal, if any.
    Refusal PrepareRun(FirmwareRun& run);
    Refusal PrepareImage(FirmwareRun& run, std::wstring& image);
    // A picked image, held from here to the end of its copy, and what it is now.
    Refusal HoldPickedImage(FirmwareRun& run);
    // Refused when transmitters of more than one product are attached for a picked image.
    Refusal PickedImageFitsTheDevices(FirmwareRun& run);
    Refusal ImageFromPackage(FirmwareRun& run, std::wstring& image);
    // What the package says of the chosen image: the unpacked file must be exactly that.
    Refusal ExpectListedImage(FirmwareRun& run, const std::wstring& image, const std::vector<PackageEntry>& listing);
    Refusal MakeSecureCopy(FirmwareRun& run, const std::wstring& image);
    // Whether the copy is the image as expected: its size, and its CRC where the package lists one; a
    // picked image also still the file that was held, unchanged (asked beside the dialog's thread).
    bool IsWhole(const FirmwareRun& run, const CopyOutcome& copy);
    // Why a secure copy failed (for want of disk space, or else) or is not the expected image.
    RunOutcome CopyRefusal(const FirmwareRun& run, const CopyOutcome& copy, bool diskFull);
    // The library's scan, made beside the dialog's thread, which answers meanwhile.
    DeviceList ScanBesideTheDialog();
    // Removes the run folder with whatever was unpacked into it.
    void DiscardRunFolder();
    void StartWorker(std::unique_ptr<FirmwareRun> run);
    static UINT __cdecl WriteThreadProc(LPVOID param);
    bool WriteRun(FirmwareRun& run);
    // The secure copy's SHA-256 into the record, once it is read; the copy is then the library's alone.
    static void TakeImageHash(FirmwareRun& run);
    bool WriteToTargetDevice(FirmwareRun& run);
    void CleanUpAfterRun(const FirmwareRun& run);
    // The worker's end, on the dialog's thread: it hands the run back.
    void OnWriteEnded(LPARAM run);

    // The end of every write run and version read, its clean-up done: the history record is written,
    // the dialog goes back to idle, then the outcome's box tells the user.
    void EndRun(std::unique_ptr<FirmwareRun> run, const RunOutcome& outcome);

    // The write history (run_history.cpp): a record per write run (refusals included) and per version
    // read, filled as the run goes and written before its box.
    // The device a write or read went to: its product id and the instance at the library's layer.
    static void RecordDevice(FirmwareRun& run, uint16_t productId, uint32_t layer);
    // The message list's lines from here on go into the run's record too.
    void CollectRunLines();
    // Writes the record from a worker, waiting for it a while; the package's hash gets as long.
    void WriteRecord(FirmwareRun& run, const RunOutcome& outcome);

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
    // The last run's secure copy, which the close sequence deletes should anything have kept it.
    std::wstring lastSecureImage_;
    // The message list's lines while a run collects them; AppendLine is also called by the worker.
    struct RunLines {
        std::mutex guard;
        bool collecting = false;
        std::vector<std::wstring> lines;
    };
    RunLines runLines_;
    // Writes the history records, each within a time limit.
    TimeLimitedWork recordWriter_;
};

}  // namespace vandrel
