#include "secure_files/folder_tree.h"

#include <vector>

#include "secure_files/folder_walk.h"
#include "secure_files/path_form.h"
#include "secure_files/real_path.h"
#include "secure_files/secure_delete.h"

namespace vandrel {

namespace {

// Removes the (now empty) folder or the folder link; ignored on failure (a file waits for restart, or the
// folder is in use): a later housekeeping retries.
void RemoveFolderItself(const std::wstring& self, const std::wstring& ownRealFolder) {
    ClearReadOnlyWithin(self, ownRealFolder);
    ::RemoveDirectoryW(ExtendedPath(self).c_str());
}

}  // namespace

bool IsFolderLink(const std::wstring& folderWithoutBackslash) {
    // Asked without the trailing backslash, which would make Wine report the target's attributes.
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(folderWithoutBackslash).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // nothing there to enter
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || LeadsElsewhere(folderWithoutBackslash);
}

void DeleteFolderTree(const std::wstring& folder, DWORD budgetMs, MessagePump& pump,
                      const std::wstring& ownRealFolder) {
    if (folder.empty()) return;  // "*" alone would list the current directory
    // Folders whose files are gone and whose subfolders are still to go: each is removed once everything
    // pushed after it has been.
    struct Pending {
        std::wstring self;  // no trailing backslash
        bool emptied = false;
    };
    std::vector<Pending> pending{{WithoutTrailingBackslash(folder), false}};
    while (!pending.empty()) {
        if (pending.back().emptied) {
            RemoveFolderItself(pending.back().self, ownRealFolder);
            pending.pop_back();
            continue;
        }
        pending.back().emptied = true;
        const std::wstring self = pending.back().self;
        // Removing a link removes only the link; its target is never listed.
        if (IsFolderLink(self)) continue;
        ForEachEntry(self, [&](const WIN32_FIND_DATAW& entry) {
            const std::wstring path = self + L"\\" + entry.cFileName;
            if (IsFolderEntry(entry))
                pending.push_back({path, false});
            else
                DeleteOrScheduleAtReboot(path, budgetMs, pump, ownRealFolder);
        });
    }
}

void RemoveEmptyFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    bool empty = true;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW&) { empty = false; });
    const std::wstring self = ExtendedPath(WithoutTrailingBackslash(folder));
    if (empty && ::GetFileAttributesW(self.c_str()) != INVALID_FILE_ATTRIBUTES) ::RemoveDirectoryW(self.c_str());
}

}  // namespace vandrel
