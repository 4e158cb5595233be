#include "benchmarks/soak_session.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>

#include "benchmarks/soak_leftovers.h"
#include "resources/resource.h"
#include "secure_files/user_folders.h"
#include "standins/virtual-transmitter/device_store.h"
#include "tests/support/tool_folders.h"
#include "tests/workspace/workspace_test_support.h"

namespace vandrel::bench {

using namespace vandrel::test;
using namespace vandrel::driving;

namespace {

// Every run's transmitter: hardware version 1, with a write long enough to be caught at the device write.
constexpr wchar_t kDeviceOptions[] = L"--pid 0x110B --upgrade-ms 300";

std::wstring Joined(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (const std::wstring& name : names) text += (text.empty() ? L"" : L" ") + name;
    return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Where the tool's files may be registered for deletion at restart: its folders, and the system's
// temporary folder, into which a file that cannot go is moved before it is registered.
std::vector<std::wstring> RestartDeletionFolders() { return {WorkspaceBase(), TempFolder(), SystemTempFolder()}; }

// Read from the device store itself rather than through "virtual-transmitter list": it is polled while
// the kill waits for the write to begin, and a process start per look would take much of a 300-ms write.
bool IsHalfWritten(const std::wstring& device) {
    for (const auto& d : vandrel::standin::ListDevices())
        if (d.instanceId == device) return d.interrupted;
    return false;
}

// The private copy of the upgrade library a tool makes in the temporary folder ("YourApp-<pid>-...").
bool HasLibraryCopyOf(DWORD processId) {
    const std::wstring mark = L"YourApp-" + std::to_wstring(processId) + L"-";
    for (const std::wstring& folder : PrivateLibraryFolders())
        if (folder.find(mark) != std::wstring::npos) return true;
    return false;
}

}  // namespace

Soak::Soak(std::wstring package, std::wstring expected, std::vector<uint64_t> firmwareSizes)
    : package_(std::move(package)), expected_(std::move(expected)), sizes_(std::move(firmwareSizes)),
      tempBaseline_(FirmwareFilesBelow(TempFolder(), sizes_)),
      pendingBaseline_(PendingDeletionsBelow(RestartDeletionFolders())),
      historyAtStart_(CountHistory().records) {}

bool Soak::StartTool() {
    tool_ = ToolDriver::StartReady(BinFolder() + L"Vandrel.exe");
    if (!tool_) return false;
    marks_ = std::make_unique<ToolMarks>(tool_->id());
    // What any start leaves in the workspace (the driver package of its pre-install, until the first
    // run's housekeeping): what a start after a kill must leave too, and nothing more.
    if (!startLeft_) startLeft_ = WorkspaceEntriesBesideLog();
    return marks_->ok();
}

void Soak::CloseTool(int number, int of) {
    if (halfWritten_) {
        Write("after a kill, before the close", number, of);
        ++totals_.writesBeforeClose;
    }
    tool_->CloseOrEnd(60000);
}

void Soak::Write(const char* kind, int number, int of) {
    PlugForTheRun();
    const HistoryCount before = CountHistory();
    const ULONGLONG start = ::GetTickCount64();
    tool_->SetFirmwarePath(package_);
    MessageBoxInfo box;
    const bool finished = tool_->ClickWhenReady(IDC_START_WRITING, 30000) && tool_->NextBox(&box, 120000);
    const std::wstring result = finished ? box.text : L"no result";
    const double seconds = static_cast<double>(::GetTickCount64() - start) / 1000.0;

    ListedDevice listed;
    const bool right = FindListedDevice(device_, listed) && listed.written &&
                       std::wstring(listed.sha256.begin(), listed.sha256.end()) == expected_;
    const bool empty = WorkspaceEntriesBesideLog().empty();
    const HistoryCount after = CountHistory();
    const bool recorded = after.whole && after.records == before.records + 1;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    const double mib = tool_->ReadMemory(&memory) ? static_cast<double>(memory.WorkingSetSize) / (1 << 20) : 0;

    ++totals_.runs;
    ++totals_.writes;
    totals_.boxes += finished;
    totals_.successful += result == L"Write successful";
    totals_.rightImage += right;
    totals_.leftovers += !empty;
    totals_.historyFaults += !recorded;
    if (totals_.writes == 1) totals_.firstMiB = mib;
    totals_.lastMiB = mib;
    totals_.maxMiB = std::max(totals_.maxMiB, mib);
    std::printf("soak: run %d/%d (%s): %ls in %.2f s; flash %s; workspace %s; history %s; working set %.1f MiB\n",
                number, of, kind, result.c_str(), seconds, right ? "holds the V1 image" : "WRONG",
                empty ? "empty" : "NOT EMPTY", recorded ? "+1 record" : "WRONG", mib);
    std::fflush(stdout);
}

bool Soak::KillRun(int phase, int number, int of) {
    const KillPhase& at = kKillPhases[phase];
    if (at.duringClose) {
        Write("closed and killed", number, of);
        tool_->WaitUntilReady();
    } else {
        PlugForTheRun();
        tool_->SetFirmwarePath(package_);
        ++totals_.runs;
    }
    const HistoryCount before = CountHistory();
    const int64_t since = Now();
    if (at.duringClose)
        ::PostMessageW(tool_->window(), WM_CLOSE, 0, 0);
    else
        tool_->ClickWhenReady(IDC_START_WRITING, 30000);
    const std::wstring device = device_;
    const DWORD toolId = tool_->id();
    const Kill kill = KillAtMark(*tool_, *marks_, at.mark, since, [&] {
        return (!at.helperRuns || !HelpersOf(toolId).empty()) &&
               (at.mark != kPhaseUnpackedDeleted || IsHalfWritten(device));
    }, 120000);
    const bool runEnded = marks_->at(kPhaseRunEnded) > since;
    const HistoryCount history = CountHistory();
    const bool helpersEnded = WaitFor([&] { return HelpersOf(toolId).empty(); }, 10000);
    ++totals_.kills;
    ++totals_.byPhase[phase];
    totals_.missedKills += !kill.reached;
    totals_.helpersLeft += static_cast<int>(HelpersOf(toolId).size());

    if (!StartTool()) {
        std::printf("soak: run %d/%d: the tool did not start again after the kill at %s\n", number, of, at.name);
        return false;
    }
    const Left left = LeftAfterRestart(toolId);
    // A killed run has no record, or one with its result if it had ended; no line is ever cut.
    const size_t added = history.records - before.records;
    const bool historyRight = history.whole && (added == 0 || (added == 1 && runEnded && !at.duringClose));
    const std::string deviceState = CheckDeviceAfterKill(at);

    totals_.leftovers += !left.extra.empty();
    totals_.firmwareLeft += static_cast<int>(left.firmware);
    totals_.libraryCopiesLeft += !left.libraryCopyGone;
    totals_.registeredForRestart += static_cast<int>(left.registered);
    totals_.historyFaults += !historyRight;
    totals_.killedWithRecord += added == 1;
    const std::string workspace =
        left.extra.empty() ? "as after any start" : "ALSO HOLDS " + Narrow(Joined(left.extra));
    std::printf("soak: run %d/%d (killed at %s, %.2f s after the %s%s): restarted; workspace %s; %zu firmware "
                "file(s) left there or in the temporary folder; its library copy %s; %zu registered for "
                "deletion at restart; helpers %zu at the kill, %s after it; history +%zu%s; %s\n",
                number, of, at.name, kill.afterStart, at.duringClose ? "close request" : "click",
                kill.reached ? "" : ", NOT REACHED", workspace.c_str(), left.firmware,
                left.libraryCopyGone ? "removed" : "LEFT", left.registered, kill.helpers.size(),
                helpersEnded ? "none" : "SOME STILL RUN", added,
                historyRight ? (history.whole ? ", whole" : "") : " WRONG", deviceState.c_str());
    std::fflush(stdout);
    return true;
}

const Totals& Soak::totals() {
    totals_.recordsAdded = CountHistory().records - historyAtStart_;
    return totals_;
}

Soak::Left Soak::LeftAfterRestart(DWORD killedId) {
    Left left;
    for (const std::wstring& name : WorkspaceEntriesBesideLog())
        if (std::count(startLeft_->begin(), startLeft_->end(), name) == 0) left.extra.push_back(name);
    left.firmware = NewFirmwareFiles();
    left.libraryCopyGone = !HasLibraryCopyOf(killedId);
    const size_t pending = PendingDeletionsBelow(RestartDeletionFolders());
    left.registered = pending > pendingBaseline_ ? pending - pendingBaseline_ : 0;
    pendingBaseline_ = pending;
    return left;
}

void Soak::PlugForTheRun() {
    if (halfWritten_) {
        halfWritten_ = false;  // written again by this run
        return;
    }
    if (!device_.empty()) devices_.Unplug(device_);
    device_ = devices_.Plug(kDeviceOptions);
}

size_t Soak::NewFirmwareFiles() const {
    size_t count = FirmwareFilesBelow(WorkspaceBase(), sizes_).size();
    for (const std::wstring& path : FirmwareFilesBelow(TempFolder(), sizes_)) count += !tempBaseline_.count(path);
    return count;
}

// A device killed mid-write must not pass for sound: the version read refuses it, and the next write
// goes into it. Every other kill leaves the device as it was.
std::string Soak::CheckDeviceAfterKill(const KillPhase& at) {
    const bool half = IsHalfWritten(device_);
    const bool expected = at.mark == kPhaseUnpackedDeleted;
    if (!half) {
        totals_.deviceFaults += expected;
        return expected ? "device NOT left half-written by a kill mid-write" : "device as it was";
    }
    MessageBoxInfo box;
    const bool read = tool_->ClickWhenReady(IDC_CONFIRM_VERSION, 30000) && tool_->NextBox(&box, 30000);
    const bool flagged = read && box.text == L"Not supported";
    totals_.boxes += read;
    totals_.halfWrittenFlagged += flagged;
    totals_.deviceFaults += !flagged || !expected;
    halfWritten_ = true;
    return flagged ? "device half-written, the version read says \"Not supported\""
                   : "device half-written, the version read does NOT say so";
}

}  // namespace vandrel::bench
