// write-bench: measures the real tool against a virtual transmitter, with the tool's own timestamps
// (the phase marks it publishes) beside the raw work done on the same files in the same run.
//
//   write-bench latency MIB [ROUNDS [KIND]]
//                             three images of MIB MiB in a package, signed (KIND signed, the default),
//                             unsigned (unsigned), or signed with the machine's policy requiring signatures
//                             (policy: the signature is checked before 7-Zip starts), ROUNDS writes (5): where the time goes
//                             from the Start Writing click to the worker's start, step by step in the order
//                             of the work, and what runs beside it (decoys, 7za's listing), against 7za
//                             alone, a plain copy and its flush (medians); from the worker's start to the
//                             result box, and the package's SHA-256 alone as the tool computes it; then one
//                             line per goal: the longest time the dialog did not answer from the click to
//                             the result and the phase it fell in; the tool's own work beyond the raw work
//                             and the steps it is made of; the image check's CRC-32 timed alone over as
//                             many bytes; click to worker start against the raw work; the click to the
//                             result box beyond the preparation and the device write; the copy's
//                             throughput against CopyFileW; the start to the first "[Status]" line (warm);
//                             the close after the writes
//   write-bench memory MIB    the tool's peak working set after writing one image of MIB MiB
//   write-bench hash MIB      SHA-256 over MIB MiB: CNG against the tool's own (portable, SHA extensions)
//                             in memory, and a cached file read in blocks of 64 KiB to 4 MiB with and
//                             without the hash
//
// Prints its figures; exits 1 when a step fails or the tool's marks do not follow its work.
//
// This file starts the tool and drives the rounds; the parts each do one job: disk_settling (a quiet
// disk before each side), raw_work (7-Zip alone, a plain copy and its flush, CRC-32 alone), tool_run (a
// write run by the tool's marks), hash_speed (SHA-256's speeds), answer_watch (how long the dialog did
// not answer, and in which phase), bench_report (the printed figures and verdicts) and bench_goals.h (the
// goals).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchmarks/bench_clock.h"
#include "benchmarks/bench_images.h"
#include "benchmarks/bench_report.h"
#include "benchmarks/disk_settling.h"
#include "benchmarks/hash_speed.h"
#include "benchmarks/raw_work.h"
#include "benchmarks/tool_run.h"
#include "common/unique_handle.h"
#include "secure_files/file_facts.h"
#include "package/package_password.h"
#include "resources/resource.h"
#include "tests/package/package_test_support.h"
#include "tests/support/firmware_policy.h"
#include "tests/support/firmware_signing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_transmitter_client.h"
#include "tool-driver/tool_driver.h"

using namespace vandrel;
using namespace vandrel::bench;
using namespace vandrel::test;
using namespace vandrel::driving;

namespace {

std::wstring ToolPath() { return BinFolder() + L"Vandrel.exe"; }

// How the benchmark's package comes: as the maker's are (signed), unsigned, or signed on a machine whose
// policy requires signed firmware.
enum class PackageKind { kSigned, kUnsigned, kUnderPolicy };

bool ParsePackageKind(const std::wstring& text, PackageKind& kind) {
    if (text == L"signed") kind = PackageKind::kSigned;
    else if (text == L"unsigned") kind = PackageKind::kUnsigned;
    else if (text == L"policy") kind = PackageKind::kUnderPolicy;
    else return false;
    return true;
}

const char* Described(PackageKind kind) {
    switch (kind) {
    case PackageKind::kUnsigned: return "unsigned package";
    case PackageKind::kUnderPolicy: return "signed package, the machine's policy requiring signatures";
    case PackageKind::kSigned: break;
    }
    return "signed package";
}

// A package of three incompressible images of mib MiB in work, flushed; the loose images are gone before
// anything is measured. Empty when a step fails.
std::wstring MakeBenchPackage(const TempDir& work, uint32_t mib, PackageKind kind) {
    const std::wstring package = work / L"bench.bin";
    {
        TempDir content;
        for (uint32_t v = 0; v < 3; ++v)
            if (!WriteImage(content / (L"fw_V" + std::to_wstring(v) + L".img"), mib, v)) return L"";
        if (MakePackage(content.path(), package, kPackagePassword, L"-mx0") != 0) return L"";
    }
    {
        UniqueFile packed(::CreateFileW(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!packed || !::FlushFileBuffers(packed.get())) return L"";
    }
    // Signed, as the maker's packages are: the tool checks the signature against the package's hash before
    // the worker starts (under the policy, before 7-Zip starts), and that wait is part of what is measured.
    if (kind != PackageKind::kUnsigned && !SignFirmwareFile(package, AsPackage())) return L"";
    return package;
}

// A first start and close warms Wine and the caches, so that the next start is measured warm.
bool WarmUp() {
    std::unique_ptr<ToolDriver> warmUp = ToolDriver::StartReady(ToolPath());
    if (!warmUp) return false;
    warmUp->CloseOrEnd(60000);
    return true;
}

// A started tool whose start-up is timed from the process's creation to its first "[Status]" line.
std::unique_ptr<ToolDriver> StartTimed(std::unique_ptr<ToolMarks>& marks, double& startup) {
    const int64_t created = Now();
    std::unique_ptr<ToolDriver> tool = ToolDriver::StartReady(ToolPath());
    if (!tool) return nullptr;
    marks = std::make_unique<ToolMarks>(tool->id());
    if (!marks->ok() || !WaitFor([&] { return marks->at(kPhaseFirstStatus) != 0; }, 30000)) return nullptr;
    startup = Seconds(created, marks->at(kPhaseFirstStatus));
    return tool;
}

// Every write goes to a transmitter plugged for it. The stand-in keeps what a device was written in a
// flash file that it makes anew over the last one, and freeing the last 256 MiB at once stalled Wine, and
// with it the dialog, for some 80 ms in the middle of the device write; a real transmitter has no such
// file. The unplug deletes the old file before the disk is let settle.
class FreshDevice {
public:
    // Plugged now: the close of the warm-up took the driver from every device then present.
    FreshDevice() : device_(devices_.Plug(L"--upgrade-ms 200")) {}
    bool Replug() {
        devices_.Unplug(device_);
        device_ = devices_.Plug(L"--upgrade-ms 200");
        return !device_.empty();
    }

private:
    PluggedDevices devices_;
    std::wstring device_;
};

// One round of each side that is not counted: the first runs after the package was made meet a disk and
// caches in another state than every later one.
bool RunUncountedRound(const ToolDriver& tool, const ToolMarks& marks, const std::wstring& package,
                       FreshDevice& device) {
    RawWork unusedRaw;
    ToolRun unusedRun;
    SettleDisk();
    if (!MeasureRawWork(package, unusedRaw) || !device.Replug()) return false;
    SettleDisk();
    return MeasureToolRun(tool, marks, package, unusedRun);
}

// One counted round into round's place in figures. The order of the two sides alternates with the round,
// so that neither always meets what the other left to the disk; the CRC-32 alone is timed on the settled
// disk, before either.
bool RunRound(int round, const ToolDriver& tool, const ToolMarks& marks, const std::wstring& package,
              FreshDevice& device, LatencyFigures& figures) {
    const bool rawFirst = round % 2 == 0;
    if (!device.Replug()) return false;
    SettleDisk();
    figures.crc[round] = CrcSeconds(figures.mib);
    figures.packageHash[round] = FileHashSeconds(package);
    if (figures.packageHash[round] < 0) return false;
    if (rawFirst && !MeasureRawWork(package, figures.raw[round])) return false;
    if (rawFirst) SettleDisk();
    if (!MeasureToolRun(tool, marks, package, figures.runs[round])) return false;
    if (!rawFirst) SettleDisk();
    return rawFirst || MeasureRawWork(package, figures.raw[round]);
}

int Latency(uint32_t mib, int rounds, PackageKind kind) {
    std::printf("latency: %s\n", Described(kind));
    std::unique_ptr<FirmwarePolicyGuard> policy;
    if (kind == PackageKind::kUnderPolicy) {
        policy = std::make_unique<FirmwarePolicyGuard>();
        if (!policy->set()) {
            std::printf("latency: the machine's policy could not be set\n");
            return 1;
        }
    }
    TempDir work;
    const std::wstring package = MakeBenchPackage(work, mib, kind);
    if (package.empty() || !WarmUp()) return 1;
    LatencyFigures figures;
    figures.mib = mib;
    std::unique_ptr<ToolMarks> marks;
    std::unique_ptr<ToolDriver> tool = StartTimed(marks, figures.startup);
    if (!tool) {
        std::printf("latency: the tool did not start\n");
        return 1;
    }
    FreshDevice device;
    if (!RunUncountedRound(*tool, *marks, package, device)) return 1;
    figures.raw.resize(rounds);
    figures.runs.resize(rounds);
    figures.crc.resize(rounds);
    figures.packageHash.resize(rounds);
    figures.packageBytes = QueryFileSize(package);
    for (int round = 0; round < rounds; ++round)
        if (!RunRound(round, *tool, *marks, package, device, figures)) return 1;
    const int64_t closeAsked = Now();
    tool->CloseOrEnd(60000);
    figures.closing = Seconds(closeAsked, Now());
    figures.driverRemoval = marks->between(kPhaseDriverRemovalStarted, kPhaseDriverRemovalEnded);
    PrintLatency(figures);
    return 0;
}

int Hash(uint32_t mib) {
    HashSpeed speed;
    if (!MeasureHashSpeed(mib, speed)) {
        std::printf("hash: a measure failed\n");
        return 1;
    }
    PrintHashSpeed(speed);
    return 0;
}

int Memory(uint32_t mib) {
    TempDir content;
    const std::wstring image = content / L"bench.img";
    if (!WriteImage(image, mib, 7)) return 1;
    PluggedDevices devices;
    std::unique_ptr<ToolDriver> tool = ToolDriver::StartReady(ToolPath());
    if (!tool || devices.Plug(L"--upgrade-ms 200").empty()) return 1;
    tool->SetFirmwarePath(image);
    MessageBoxInfo box;
    const bool finished = tool->Click(IDC_START_WRITING) && tool->NextBox(&box, 600000);
    PROCESS_MEMORY_COUNTERS_EX counters{};
    const bool measured = tool->ReadMemory(&counters);
    tool->CloseOrEnd(60000);
    if (!finished || box.text != L"Write successful" || !measured) {
        std::printf("memory: the write did not run through\n");
        return 1;
    }
    PrintMemory(mib, counters.PeakWorkingSetSize);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    PackageKind kind = PackageKind::kSigned;
    if (argc < 3 || argc > 5 || (argc == 5 && !ParsePackageKind(argv[4], kind))) {
        std::printf("usage: write-bench latency MIB [ROUNDS [signed|unsigned|policy]] | memory MIB | hash MIB\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    const uint32_t mib = static_cast<uint32_t>(_wtoi(argv[2]));
    const int rounds = argc >= 4 ? std::max(1, _wtoi(argv[3])) : 5;
    if (mode == L"hash") return Hash(mib);
    UnplugAllVirtualDevices();
    RockusbServiceGuard service;
    if (!service.Install()) return 1;
    if (mode == L"latency") return Latency(mib, rounds, kind);
    if (mode == L"memory") return Memory(mib);
    return 2;
}
