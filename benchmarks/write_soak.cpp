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

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "benchmarks/soak_kill.h"
#include "benchmarks/soak_session.h"
#include "tests/package/package_test_support.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_transmitter_client.h"

using namespace vandrel::test;
using namespace vandrel::bench;
using vandrel::kPackagePassword;

namespace {

constexpr size_t kImageBytes = 4u << 20;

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
        if (version == 1) expected = Sha256Hex(bytes);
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
