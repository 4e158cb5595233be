// Removing a folder tree the tool made (a run folder, an unpacked package): its files through the one
// deletion (secure_delete.h), its folders after them, links removed as links and never entered.
#pragma once

#include <windows.h>

#include <string>

#include "common/message_pump.h"

namespace vandrel {

// Whether the folder at path (no trailing backslash) is a junction or directory symlink, by its
// attributes or, where they do not show one, by where it really leads. False when nothing is there.
bool IsFolderLink(const std::wstring& folderWithoutBackslash);

// Deletes folder's files (DeleteOrScheduleAtReboot with budgetMs, pump and ownRealFolder) and subfolders,
// then folder itself (trailing backslash optional; an empty path does nothing). Folder links are removed
// as links and never entered. A folder that cannot be removed (a file waits for restart) is left. Without
// recursion: how deep the tree is was the package's choice.
void DeleteFolderTree(const std::wstring& folder, DWORD budgetMs, MessagePump& pump,
                      const std::wstring& ownRealFolder);

// Removes folder only when it has no entries at all (trailing backslash optional; empty path: nothing).
void RemoveEmptyFolder(const std::wstring& folder);

}  // namespace vandrel
