// The benchmark's clock: QueryPerformanceCounter, the clock the tool stamps its phase marks with, so
// that this program's moments and the tool's marks can be set side by side.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vandrel::bench {

// The performance counter now.
inline int64_t Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The seconds between two counter values.
inline double Seconds(int64_t from, int64_t to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to - from) / static_cast<double>(frequency.QuadPart);
}

}  // namespace vandrel::bench
