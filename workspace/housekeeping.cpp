#include "workspace/housekeeping.h"

#include "common/text.h"
#include "workspace/embedded_files.h"
#include "secure_files/file_facts.h"
#include "secure_files/folder_tree.h"
#include "secure_files/folder_walk.h"
#include "secure_files/path_form.h"
#include "secure_files/secure_delete.h"
#include "workspace/secure_workspace.h"
#include "workspace/workspace_log_folder.h"

namespace vandrel {

namespace {

void RemoveTree(const std::wstring& folder, DWORD budgetMs, MessagePump& pump) {
    DeleteFolderTree(folder, budgetMs, pump, WorkspaceRealFolder());
}

void EmptyWorkspace(DWORD budgetMs, MessagePump& pump) {
    const std::wstring base = GetWorkspaceBaseFolder();
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& entry) {
        if (!IsFolderEntry(entry)) DeleteOrScheduleAtReboot(base + entry.cFileName, budgetMs, pump, WorkspaceRealFolder());
    });
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& entry) {
        if (!IsFolderEntry(entry)) return;
        // The one entry kept: the workspace's Log folder holds the write history's record of truth (and
        // the library's log when Log beside the tool is refused), which must outlive every run. A link of
        // that name goes like any other entry.
        if (IsWorkspaceLogFolder(entry.cFileName, entry.dwFileAttributes) && !IsFolderLink(base + entry.cFileName))
            return;
        RemoveTree(base + entry.cFileName + L"\\", budgetMs, pump);
    });
}

}  // namespace

void CleanWorkspace(MessagePump& pump) { EmptyWorkspace(kDeleteBudgetMs, pump); }

void CleanWorkspaceAtOnce() { EmptyWorkspace(0, NoPump()); }

void RemoveFolderTree(const std::wstring& folder, MessagePump& pump) { RemoveTree(folder, kDeleteBudgetMs, pump); }

void EmptyFolderExcept(const std::wstring& folder, const std::wstring& keep, MessagePump& pump, DWORD budgetMs) {
    if (folder.empty()) return;
    const std::wstring tree = WithTrailingBackslash(folder);
    const std::wstring kept = AsciiLower(keep);
    ForEachEntry(tree, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring path = tree + entry.cFileName;
        if (IsFolderEntry(entry))
            RemoveTree(path + L"\\", budgetMs, pump);
        else if (AsciiLower(path) != kept)
            DeleteOrScheduleAtReboot(path, budgetMs, pump, WorkspaceRealFolder());
    });
}

void RemoveFolderIfEmpty(const std::wstring& folder) { RemoveEmptyFolder(folder); }

void ExitCleanup(MessagePump& pump) {
    CleanWorkspace(pump);
    const std::wstring base = GetWorkspaceBaseFolder();
    if (base.empty()) return;  // never a bare name, which the current folder would resolve
    for (const wchar_t* name : {kBuiltIn7zExeName, kBuiltIn7zDllName}) {
        const std::wstring extractor = base + name;
        if (IsExistingFile(extractor)) DeleteOrScheduleAtReboot(extractor, kDeleteBudgetMs, pump, WorkspaceRealFolder());
    }
}

}  // namespace vandrel
