#include "benchmarks/soak_kill.h"

#include <cstring>

#include "tool-driver/tool_driver.h"

namespace vandrel::bench {

bool ParseKillPhases(const std::wstring& names, std::vector<int>& phases) {
    phases.clear();
    size_t start = 0;
    while (start <= names.size()) {
        const size_t comma = std::min(names.find(L',', start), names.size());
        const std::wstring name = names.substr(start, comma - start);
        int found = -1;
        for (int i = 0; i < kKillPhaseCount; ++i)
            if (name == std::wstring(kKillPhases[i].name, kKillPhases[i].name + std::strlen(kKillPhases[i].name)))
                found = i;
        if (found < 0) return false;
        phases.push_back(found);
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
