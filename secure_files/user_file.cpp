/*
 * Opens a file the user picked for reading, sharing only reading, and on a worker thread fills a
 * shared UserFileHold with the handle, its file information and its final path while the pump
 * waits. A hold whose final path cannot be read gives up its handle and keeps an error. When
 * RunWhileProgressing reports that the worker did not return, the caller gets a stalled hold with
 * ERROR_TIMEOUT instead.
 */
#include "secure_files/user_file.h"

#include <memory>

#include "common/background_work.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"

namespace vandrel {

UniqueFile HoldUserFile(const std::wstring& path) {
    return UniqueFile(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

UserFileHold HoldUserFileBeside(const std::wstring& path, MessagePump& pump) {
    // Shared with the thread, which keeps it when it is given up.
    auto hold = std::make_shared<UserFileHold>();
    const bool returned = RunWhileProgressing(
        [hold, path] {
            hold->file = HoldUserFile(path);
            if (!hold->file) {
                hold->error = ::GetLastError();
                return;
            }
            if (!::GetFileInformationByHandle(hold->file.get(), &hold->facts)) hold->error = ::GetLastError();
            else hold->realPath = RealPathOf(hold->file.get());
            // This is also reached when GetFileInformationByHandle failed, since realPath then
            // stays empty, so the handle is closed in that case too. ERROR_INVALID_HANDLE is used
            // only when no earlier error was recorded.
            if (hold->realPath.empty()) {
                if (hold->error == ERROR_SUCCESS) hold->error = ERROR_INVALID_HANDLE;
                hold->file.reset();
            }
        },
        [] { return uint64_t{0}; }, pump);
    // The hold is moved out only after the worker has returned. Otherwise the worker's lambda
    // still shares it and closes it alone.
    if (returned) return std::move(*hold);
    UserFileHold stalled;
    stalled.error = ERROR_TIMEOUT;
    stalled.stalled = true;
    return stalled;
}

}  // namespace vandrel
