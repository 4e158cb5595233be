#include "app/log_folder.h"

#include "app/history_log.h"
#include "common/text.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "secure_files/relative_file.h"
#include "workspace/workspace_log_folder.h"

namespace vandrel {

namespace {

constexpr wchar_t kBesideToolName[] = L"Log";

void Tell(const std::wstring& line, DialogOutput& output) {
    if (!line.empty()) output.AppendLine(line);
}


}  // namespace

void LogFolder::Open(const std::wstring& toolFolder, DialogOutput& output) {
    std::wstring line;
    {
        const std::lock_guard<std::mutex> lock(guard_);
        toolFolderPath_ = toolFolder;
        // Pinned where the path really leads now: a link on the way (a junction the user can turn
        // elsewhere) is resolved once, and the folder found is what the tool keeps to.
        const std::wstring real = RealPathOf(toolFolder);
        if (!real.empty()) toolFolder_ = OpenFolderNoFollow(real);
        // Made when missing, opened when there; whatever is there (a link put there included) is judged by
        // the open, relative to the folder held.
        if (toolFolder_)
            held_ = OpenRelative(toolFolder_.get(), kBesideToolName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 RelativeDisposition::kOpenOrCreate, true, false);
        refusal_ = held_ ? ERROR_SUCCESS : ::GetLastError();
        std::wstring path;
        BesideTool(path, line);
    }
    Tell(line, output);
}

HANDLE LogFolder::BesideTool(std::wstring& path, std::wstring& line) {
    if (held_) {
        // Named from the pinned folder as it is now: a folder put in its old place gets nothing.
        const std::wstring real = toolFolder_ ? RealPathOf(toolFolder_.get()) : std::wstring();
        path = real.empty() ? std::wstring() : WithTrailingBackslash(real) + kBesideToolName + L"\\";
        if (!path.empty() && StillOpensHeldFolder(path, held_.get())) return held_.get();
        refusal_ = path.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError();
        held_.reset();
    }
    path.clear();
    if (!toldRefusal_) {
        toldRefusal_ = true;
        std::wstring workspacePath;
        const bool workspace = Workspace(workspacePath) != nullptr;
        const std::wstring logFolder = toolFolderPath_ + kBesideToolName + L"\\";
        line = workspace ? Format(L"The log folder %s is a link, no folder or not the folder opened at start "
                                  L"(error %lu): nothing is written through it; the upgrade library's log and "
                                  L"the write history go to %s instead.",
                                  logFolder.c_str(), refusal_, workspacePath.c_str())
                         : Format(L"The log folder %s is a link, no folder or not the folder opened at start "
                                  L"(error %lu), and the workspace has no log folder: the upgrade library logs "
                                  L"nothing and the write history is not kept.",
                                  logFolder.c_str(), refusal_);
    }
    return nullptr;
}

HANDLE LogFolder::Workspace(std::wstring& path) {
    if (!workspace_) workspace_ = OpenWorkspaceLogFolder(workspacePath_);
    path = workspace_ ? workspacePath_ : std::wstring();
    return workspace_ ? workspace_.get() : nullptr;
}

std::wstring LogFolder::ForLibrary(DialogOutput& output) {
    std::wstring path, line;
    {
        const std::lock_guard<std::mutex> lock(guard_);
        if (!BesideTool(path, line)) Workspace(path);
    }
    Tell(line, output);
    return path;
}

std::wstring LogFolder::AppendRecord(const HistoryRecord& record, const std::shared_ptr<DialogOutput>& output) {
    std::wstring line, truthFolder, copyFolder;
    UniqueFile truthHandle, copyHandle;
    {
        // Only the choice of folders is made under the lock: the files' I/O can stall (an oplock, a share),
        // and the worker needs the lock to re-initialise the library meanwhile. Each folder is written
        // through a handle of its own, which a change of folder meanwhile does not close.
        const std::lock_guard<std::mutex> lock(guard_);
        truthHandle = DuplicateFile(Workspace(truthFolder));
        copyHandle = DuplicateFile(BesideTool(copyFolder, line));
    }
    Tell(line, *output);
    // The record of truth first: a copy that fails, stalls or is edited later changes nothing of it.
    const std::wstring truth =
        truthHandle ? AppendToHistory(truthHandle.get(), truthFolder, record, *output) : std::wstring();
    const std::wstring toldWithoutCopy = Format(L"The write history was written to %s.", truth.c_str());
    if (!copyHandle) {
        if (!truth.empty()) output->AppendLine(toldWithoutCopy);
        return truth;
    }
    // The copy goes on a chain of its own, in order, that nobody waits for without a limit: Log beside the
    // tool is the user's folder, where an oplock or a share that stops answering can hold a read or a write
    // for ever, and the next record of truth must not wait behind it.
    auto copy = std::make_shared<UniqueFile>(std::move(copyHandle));
    bool started = false;
    {
        const std::lock_guard<std::mutex> lock(copyGuard_);
        started = copyWriter_.Start([copy, copyFolder, record, output, truth, toldWithoutCopy] {
            const std::wstring written = AppendToHistory(copy->get(), copyFolder, record, *output);
            copy->reset();
            if (!truth.empty() && written.empty()) output->AppendLine(toldWithoutCopy);
            if (truth.empty() && !written.empty())
                output->AppendLine(L"The write history's record in the workspace could not be written: only the copy "
                                   L"beside the tool, which any program can change, holds this run.");
        });
    }
    if (!started && !truth.empty()) output->AppendLine(toldWithoutCopy);
    return truth;
}

UniqueHandle LogFolder::LastCopy() {
    const std::lock_guard<std::mutex> lock(copyGuard_);
    return copyWriter_.Last();
}

bool LogFolder::WaitForCopies(DWORD limitMs) {
    const UniqueHandle last = LastCopy();
    return !last || ::WaitForSingleObject(last.get(), limitMs) == WAIT_OBJECT_0;
}

}  // namespace vandrel
