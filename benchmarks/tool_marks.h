// The phase marks of a running tool, read from the shared section it stamps them into.
#pragma once

#include <windows.h>

#include <cstdint>

#include "benchmarks/bench_clock.h"
#include "common/phase_marks.h"
#include "common/unique_handle.h"

namespace vandrel::bench {

// Readable for as long as this object lives (also after the tool ended).
class ToolMarks {
public:
    // Waits up to 30 s for the section of process processId; ok() tells whether it was found.
    explicit ToolMarks(DWORD processId);
    bool ok() const { return static_cast<bool>(view_); }
    int64_t at(Phase phase) const {
        return ok() ? static_cast<const volatile PhaseTicks*>(view_.get())->ticks[phase] : 0;
    }
    double between(Phase from, Phase to) const { return Seconds(at(from), at(to)); }

private:
    UniqueHandle mapping_;
    UniqueView view_;
};

}  // namespace vandrel::bench
