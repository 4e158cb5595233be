#include "app/history_log.h"

#include "common/text.h"
#include "common/unique_handle.h"
#include "secure_files/file_end.h"
#include "secure_files/relative_file.h"

namespace vandrel {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Side files tried within one second before the history gives up.
constexpr int kSideFileNames = 20;

// The mark and the header line this build writes at the top of a history file.
std::string FileStart() { return kByteOrderMark + HistoryHeader(); }

// Whether the open file begins with this build's mark and header: a history of other columns (an earlier
// tool's) is never given lines of another shape.
bool HasThisBuildsColumns(HANDLE file) {
    const std::string expected = FileStart();
    std::string start(expected.size(), '\0');
    DWORD read = 0;
    OVERLAPPED at{};  // from its first byte
    return ::ReadFile(file, &start[0], static_cast<DWORD>(start.size()), &read, &at) && read == start.size() &&
           start == expected;
}

// Appends line to name in folder, with the mark and the header first when the file is new or empty; a file
// of other columns is not written (ERROR_INVALID_DATA). Others may read the file meanwhile; only one tool
// runs, so there is one writer. A new file that could not be written goes again.
bool AppendCsvLine(HANDLE folder, const std::wstring& name, const std::string& line,
                   RelativeDisposition disposition) {
    const bool creatingNew = disposition == RelativeDisposition::kCreateNew;
    const UniqueFile file = OpenRelative(folder, name, FILE_READ_DATA | FILE_WRITE_DATA | (creatingNew ? DELETE : 0),
                                         FILE_SHARE_READ, disposition);
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return false;
    if (size.QuadPart != 0 && !HasThisBuildsColumns(file.get())) {
        ::SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    if (AppendWhole(file.get(), size.QuadPart == 0 ? FileStart() + line : line)) return true;
    const DWORD error = ::GetLastError();
    if (creatingNew) DeleteByHandle(file.get());
    ::SetLastError(error);
    return false;
}

// history-<yyyyMMdd-HHmmss>.csv, and for attempt n > 0 history-<yyyyMMdd-HHmmss>-<n + 1>.csv.
std::wstring SideFileName(const SYSTEMTIME& now, int attempt) {
    const std::wstring stamp = Format(L"history-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                                      now.wHour, now.wMinute, now.wSecond);
    return attempt == 0 ? stamp + L".csv" : stamp + Format(L"-%d.csv", attempt + 1);
}

bool IsTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// history-until-<yyyyMMdd-HHmmss>.csv: the name an earlier history of other columns is kept under.
std::wstring SetAsideName(const SYSTEMTIME& now) {
    return Format(L"history-until-%04u%02u%02u-%02u%02u%02u.csv", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
}

// A history.csv of other columns is renamed (by handle, within the held folder) so that a new one starts
// under its name; one that cannot be renamed stays as it is, and the line then goes into a side file.
void SetAsideOtherColumns(HANDLE folder, const std::wstring& folderPath, const SYSTEMTIME& now, DialogOutput& output) {
    const UniqueFile file =
        OpenRelative(folder, kHistoryFileName, FILE_READ_DATA | DELETE, FILE_SHARE_READ, RelativeDisposition::kOpenExisting);
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart == 0 || HasThisBuildsColumns(file.get())) return;
    const std::wstring name = SetAsideName(now);
    if (!RenameInFolder(file.get(), folder, name)) return;
    output.AppendLine(Format(L"The write history has new columns: the earlier history is kept as %s, and %s starts "
                             L"anew.", (folderPath + name).c_str(), (folderPath + kHistoryFileName).c_str()));
}

}  // namespace

bool AppendWhole(HANDLE file, const std::string& text) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || !::SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) return false;
    DWORD error = ERROR_SUCCESS;
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        error = ::GetLastError();
    else if (written != text.size())
        error = ERROR_DISK_FULL;  // a short write: no room for the rest
    else if (!::FlushFileBuffers(file))
        error = ::GetLastError();
    if (error == ERROR_SUCCESS) return true;
    // A line is there whole or not at all: what part of it went in is cut off again.
    CutFileTo(file, static_cast<uint64_t>(size.QuadPart));
    ::SetLastError(error);
    return false;
}

std::wstring AppendToHistory(HANDLE folder, const std::wstring& folderPath, const HistoryRecord& record,
                             DialogOutput& output) {
    const std::string line = HistoryLine(record);
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    SetAsideOtherColumns(folder, folderPath, now, output);
    if (AppendCsvLine(folder, kHistoryFileName, line, RelativeDisposition::kOpenOrCreate))
        return folderPath + kHistoryFileName;
    const DWORD historyError = ::GetLastError();
    // A file of its own beside it, never one that is there already: a taken name tries the next one.
    std::wstring side;
    for (int attempt = 0; attempt < kSideFileNames; ++attempt) {
        side = SideFileName(now, attempt);
        if (AppendCsvLine(folder, side, line, RelativeDisposition::kCreateNew)) return folderPath + side;
        if (!IsTaken(::GetLastError())) break;
    }
    const DWORD sideError = ::GetLastError();
    output.AppendLine(Format(L"The write history could not be written to %s (error %lu) nor to %s (error %lu).",
                             (folderPath + kHistoryFileName).c_str(), historyError, (folderPath + side).c_str(),
                             sideError));
    return {};
}

}  // namespace vandrel
