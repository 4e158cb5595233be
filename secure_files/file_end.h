// Where an open file ends: cutting back what a write that failed halfway left.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vandrel {

// Sets the end of file (open with FILE_WRITE_DATA) at size, dropping what lies beyond; false, with the
// error in GetLastError, when that cannot be done. Acts on the handle only, never on a name.
bool CutFileTo(HANDLE file, uint64_t size);

}  // namespace vandrel
