// write-soak: many writes in a row through the real tool's window against a virtual transmitter.
//
//   write-soak N [--kill-every K [--seed S | --phases NAME,...]]
//
// N writes in one session, then N/10 writes each with a fresh start of the tool. After every write it
// checks the result box, the SHA-256 of what the device holds against the image for its hardware version,
// that nothing is left in the workspace, the history's new record and the tool's memory.
// With --kill-every K, every K-th run of the session ends the tool with TerminateProcess at a phase the
// tool marks: at random, each once before any comes again (the seed is printed; --seed repeats a soak),
// or in turn from --phases. The tool is then started again, as a user would, and what the kill left is
// checked before the next write.
// One line per run, then a summary. Exits 1 when any run went wrong, 2 on bad arguments.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "benchmarks/soak_kill.h"
#include "benchmarks/soak_leftovers.h"
#include "common/sha256.h"
#include "resources/resource.h"
#include "standins/virtual-transmitter/device_store.h"
#include "tests/package/package_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_folders.h"
#include "tests/support/virtual_transmitter_client.h"
#include "tests/workspace/workspace_test_support.h"
#include "tool-driver/tool_driver.h"

using namespace vandrel::test;
using namespace vandrel::driving;
using namespace vandrel::bench;
using vandrel::kPackagePassword;
using vandrel::kPhaseRunEnded;
using vandrel::kPhaseUnpackedDeleted;

namespace {

constexpr size_t kImageBytes = 4u << 20;
constexpr wchar_t kDeviceOptions[] = L"--pid 0x110B --upgrade-ms 300";

// Different, incompressible-looking content per hardware version.
std::string ImageFor(int version) {
    std::string bytes(kImageBytes, '\0');
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(version + 1);
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::wstring Sha256Of(const std::string& bytes) {
    vandrel::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

std::wstring Joined(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (const std::wstring& name : names) text += (text.empty() ? L"" : L" ") + name;
    return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct Options {
    int runs = 0;
    int killEvery = 0;
    uint32_t seed = 0;
    std::vector<int> phases;  // empty: chosen at random
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    if (argc < 2 || (options.runs = _wtoi(argv[1])) <= 0) return false;
    options.seed = static_cast<uint32_t>(::GetTickCount64() ^ (::GetCurrentProcessId() << 16));
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i], value = argv[i + 1];
        if (option == L"--kill-every" && (options.killEvery = _wtoi(value.c_str())) > 0) continue;
        if (option == L"--seed") {
            options.seed = static_cast<uint32_t>(wcstoul(value.c_str(), nullptr, 10));
            continue;
        }
        if (option == L"--phases" && ParseKillPhases(value, options.phases)) continue;
        return false;
    }
    return argc % 2 == 0 && (options.killEvery > 0 || options.phases.empty());
}

// count phases at random from seed: each phase once, in shuffled order, before any comes again.
std::vector<int> ShuffledPhases(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int> phases, deck;
    while (static_cast<int>(phases.size()) < count) {
        if (deck.empty()) {
            for (int i = 0; i < kKillPhaseCount; ++i) deck.push_back(i);
            std::shuffle(deck.begin(), deck.end(), random);
        }
        phases.push_back(deck.back());
        deck.pop_back();
    }
    return phases;
}

struct Totals {
    int runs = 0, writes = 0, successful = 0, rightImage = 0, leftovers = 0, historyFaults = 0;
    int kills = 0, missedKills = 0, byPhase[kKillPhaseCount] = {};
    int firmwareLeft = 0, libraryCopiesLeft = 0, registeredForRestart = 0, helpersLeft = 0;
    int halfWrittenFlagged = 0, deviceFaults = 0;
    int writesBeforeClose = 0;  // into a transmitter the session's last run left half-written
    size_t boxes = 0, killedWithRecord = 0, recordsAdded = 0;  // boxes: runs and version reads that showed one
    double firstMiB = 0, lastMiB = 0, maxMiB = 0;

    bool Clean() const {
        return successful == writes && rightImage == writes && leftovers == 0 && historyFaults == 0 &&
               recordsAdded == boxes + killedWithRecord &&
               missedKills == 0 && firmwareLeft == 0 && libraryCopiesLeft == 0 && helpersLeft == 0 &&
               deviceFaults == 0;
    }
};

// The tool as the soak drives it: writes, kills and fresh starts, each checked and printed.
class Soak {
public:
    Soak(std::wstring package, std::wstring expected, std::vector<uint64_t> firmwareSizes)
        : package_(std::move(package)), expected_(std::move(expected)), sizes_(std::move(firmwareSizes)),
          tempBaseline_(FirmwareFilesBelow(TempFolder(), sizes_)),
          pendingBaseline_(PendingDeletionsBelow({WorkspaceBase(), TempFolder()})),
          historyAtStart_(CountHistory().records) {}

    bool StartTool() {
        tool_ = ToolDriver::StartReady(BinFolder() + L"Vandrel.exe");
        if (!tool_) return false;
        marks_ = std::make_unique<ToolMarks>(tool_->id());
        // What any start leaves in the workspace (the driver package of its pre-install, until the first
        // run's housekeeping): what a start after a kill must leave too, and nothing more.
        if (!startLeft_) startLeft_ = ListEntries(WorkspaceBase());
        return marks_->ok();
    }
    // The close request; a transmitter the last kill left half-written is written first, while it is still
    // bound (the close takes the driver out, and a transmitter replugged afterwards would be a new one).
    void CloseTool(int number, int of) {
        if (halfWritten_) {
            Write("after a kill, before the close", number, of);
            ++totals_.writesBeforeClose;
        }
        tool_->CloseOrEnd(60000);
    }

    // One write through the window; a fresh transmitter is plugged for it unless the last kill left one
    // half written, which this write must make whole.
    void Write(const char* kind, int number, int of) {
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
        const bool empty = ListEntries(WorkspaceBase()).empty();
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

    // Run number of the session ended by a kill at phase, the tool started again and what the kill
    // left checked. A kill at the close follows a whole write.
    bool KillRun(int phase, int number, int of) {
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

    const Totals& totals() {
        totals_.recordsAdded = CountHistory().records - historyAtStart_;
        return totals_;
    }

private:
    // What a killed tool left once the next start has done its housekeeping.
    struct Left {
        std::vector<std::wstring> extra;  // in the workspace, beyond what any start leaves
        size_t firmware = 0;              // in the workspace or the temporary folder
        bool libraryCopyGone = false;
        size_t registered = 0;            // newly registered for deletion at restart
    };
    Left LeftAfterRestart(DWORD killedId) {
        Left left;
        for (const std::wstring& name : ListEntries(WorkspaceBase()))
            if (std::count(startLeft_->begin(), startLeft_->end(), name) == 0) left.extra.push_back(name);
        left.firmware = NewFirmwareFiles();
        left.libraryCopyGone = !HasLibraryCopyOf(killedId);
        const size_t pending = PendingDeletionsBelow({WorkspaceBase(), TempFolder()});
        left.registered = pending > pendingBaseline_ ? pending - pendingBaseline_ : 0;
        pendingBaseline_ = pending;
        return left;
    }

    void PlugForTheRun() {
        if (halfWritten_) {
            halfWritten_ = false;  // written again by this run
            return;
        }
        if (!device_.empty()) devices_.Unplug(device_);
        device_ = devices_.Plug(kDeviceOptions);
    }

    static bool IsHalfWritten(const std::wstring& device) {
        for (const auto& d : vandrel::standin::ListDevices())
            if (d.instanceId == device) return d.interrupted;
        return false;
    }

    // The private copy of the upgrade library a tool makes in the temporary folder ("YourApp-<pid>-...").
    static bool HasLibraryCopyOf(DWORD processId) {
        const std::wstring mark = L"YourApp-" + std::to_wstring(processId) + L"-";
        for (const std::wstring& folder : PrivateLibraryFolders())
            if (folder.find(mark) != std::wstring::npos) return true;
        return false;
    }

    size_t NewFirmwareFiles() const {
        size_t count = FirmwareFilesBelow(WorkspaceBase(), sizes_).size();
        for (const std::wstring& path : FirmwareFilesBelow(TempFolder(), sizes_)) count += !tempBaseline_.count(path);
        return count;
    }

    // A device killed mid-write must not pass for sound: the version read refuses it, and the next write
    // goes into it. Every other kill leaves the device as it was.
    std::string CheckDeviceAfterKill(const KillPhase& at) {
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

    std::unique_ptr<ToolDriver> tool_;
    std::unique_ptr<ToolMarks> marks_;
    const std::wstring package_, expected_;
    const std::vector<uint64_t> sizes_;
    const std::set<std::wstring> tempBaseline_;
    size_t pendingBaseline_;
    const size_t historyAtStart_;
    PluggedDevices devices_;
    std::wstring device_;
    bool halfWritten_ = false;
    std::optional<std::vector<std::wstring>> startLeft_;
    Totals totals_;
};

std::string KillsByPhase(const Totals& totals) {
    std::string text;
    for (int i = 0; i < kKillPhaseCount; ++i) {
        if (!totals.byPhase[i]) continue;
        text += (text.empty() ? "" : ", ") + std::string(kKillPhases[i].name) + " " + std::to_string(totals.byPhase[i]);
    }
    return text.empty() ? "none" : text;
}

void PrintSummary(const Totals& t, const Options& options, int freshStarts) {
    std::printf("soak: %d runs (%d in one session, %d with fresh starts, %d before a close), %d killed (%s): %d of "
                "%d writes \"Write successful\", %d with the right SHA-256, %d with files left in the workspace; "
                "after the kills %d not reached, %d firmware files left, %d library copies left, %d registered for "
                "deletion at restart, %d helpers left, %d half-written devices flagged by the version read, %d "
                "device faults; history %zu records added for %zu boxes and %zu killed runs that had ended, %d "
                "faults; working set first %.1f MiB, last %.1f MiB, highest %.1f MiB: %s\n",
                t.runs, options.runs, freshStarts, t.writesBeforeClose, t.kills, KillsByPhase(t).c_str(), t.successful,
                t.writes, t.rightImage, t.leftovers, t.missedKills, t.firmwareLeft, t.libraryCopiesLeft,
                t.registeredForRestart, t.helpersLeft, t.halfWrittenFlagged, t.deviceFaults, t.recordsAdded, t.boxes,
                t.killedWithRecord, t.historyFaults, t.firstMiB, t.lastMiB, t.maxMiB, t.Clean() ? "clean" : "FAULTS");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::printf("usage: write-soak N [--kill-every K [--seed S | --phases NAME,...]]\n  phases:");
        for (const KillPhase& phase : kKillPhases) std::printf(" %s", phase.name);
        std::printf("\n");
        return 2;
    }
    const int freshStarts = std::max(1, options.runs / 10);

    TempDir content, work;
    std::wstring expected;
    FileTree images;
    for (int version = 0; version < 3; ++version) {
        const std::string bytes = ImageFor(version);
        images[L"fw_V" + std::to_wstring(version) + L".img"] = bytes;
        if (version == 1) expected = Sha256Of(bytes);
    }
    const std::wstring package = work / L"soak.bin";
    if (!WriteTree(content.path(), images) || MakePackage(content.path(), package, kPackagePassword) != 0) {
        std::printf("soak: the package could not be made\n");
        return 1;
    }
    const uint64_t packageBytes = ReadFileBytes(package).size();

    UnplugAllVirtualDevices();
    RockusbServiceGuard service;
    if (!service.Install()) {
        std::printf("soak: the rockusb service entry could not be made\n");
        return 1;
    }
    if (options.killEvery > 0 && options.phases.empty()) {
        options.phases = ShuffledPhases(options.runs / options.killEvery, options.seed);
        std::printf("soak: kill phases chosen at random with seed %u (repeat with --seed %u)\n", options.seed,
                    options.seed);
    }

    Soak soak(package, expected, {kImageBytes, packageBytes});
    if (!soak.StartTool()) return 1;
    int killNumber = 0;
    for (int i = 1; i <= options.runs; ++i) {
        if (options.killEvery > 0 && i % options.killEvery == 0) {
            const int phase = options.phases[killNumber++ % options.phases.size()];
            if (!soak.KillRun(phase, i, options.runs)) return 1;
        } else {
            soak.Write(i > 1 && options.killEvery > 0 && (i - 1) % options.killEvery == 0 ? "after a kill"
                                                                                            : "same session",
                       i, options.runs);
        }
    }
    soak.CloseTool(options.runs, options.runs);
    for (int i = 1; i <= freshStarts; ++i) {
        if (!soak.StartTool()) return 1;
        soak.Write("fresh start", i, freshStarts);
        soak.CloseTool(i, freshStarts);
    }
    const Totals& totals = soak.totals();
    PrintSummary(totals, options, freshStarts);
    return totals.Clean() ? 0 : 1;
}
