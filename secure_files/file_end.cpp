/*
 * Sets an open file's end through its handle, dropping whatever lies beyond it.
 */
#include "secure_files/file_end.h"

namespace vandrel {

bool CutFileTo(HANDLE file, uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

}  // namespace vandrel
