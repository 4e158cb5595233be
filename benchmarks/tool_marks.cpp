#include "benchmarks/tool_marks.h"

#include "tool-driver/window_driver.h"

namespace vandrel::bench {

ToolMarks::ToolMarks(DWORD processId) {
    driving::WaitFor([&] {
        mapping_.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, PhaseSectionName(processId).c_str()));
        return static_cast<bool>(mapping_);
    }, 30000);
    if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, sizeof(PhaseTicks)));
}

}  // namespace vandrel::bench
