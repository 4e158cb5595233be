#include "benchmarks/soak_kill.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tool-driver/tool_driver.h"

namespace vandrel::bench {

bool ParseKillPhases(const std::wstring& names, std::vector<int>& phases) {
    phases.clear();
    size_t start = 0;
    while (start <= names.size()) {
        const size_t comma = std::min(names.find(L',', start), names.size());
        const std::wstring name = names.substr(start, comma - start);
        // The phases' names are ASCII: compared character by character with the wide argument.
        const auto named = std::find_if(std::begin(kKillPhases), std::end(kKillPhases), [&](const KillPhase& phase) {
            return std::equal(name.begin(), name.end(), phase.name, phase.name + std::strlen(phase.name));
        });
        if (named == std::end(kKillPhases)) return false;
        phases.push_back(static_cast<int>(named - std::begin(kKillPhases)));
        start = comma + 1;
    }
    return !phases.empty();
}

Kill KillAtMark(driving::ToolDriver& tool, const ToolMarks& marks, Phase mark, int64_t since,
                const std::function<bool()>& ready, DWORD timeoutMs) {
    Kill kill;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    // Polled without sleeping: the short phases last a few milliseconds.
    while (tool.running() && ::GetTickCount64() < deadline) {
        if (marks.at(mark) > since && ready()) {
            kill.reached = true;
            break;
        }
        ::Sleep(0);
    }
    kill.helpers = HelpersOf(tool.id());
    kill.reached = kill.reached && tool.running();
    kill.afterStart = Seconds(since, Now());
    tool.Kill();
    return kill;
}

std::vector<DWORD> HelpersOf(DWORD processId) {
    std::vector<DWORD> helpers;
    for (const wchar_t* exe : {L"7z.exe", L"driver_x64.exe"})
        for (DWORD id : driving::ChildProcessIds(processId, exe)) helpers.push_back(id);
    return helpers;
}

}  // namespace vandrel::bench
