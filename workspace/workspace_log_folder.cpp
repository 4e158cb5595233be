/*
 * Opens the workspace base folder's Log subfolder, making it private when missing, and recognises
 * that folder among the base folder's entries.
 */
#include "workspace/workspace_log_folder.h"

#include <windows.h>

#include "common/text.h"
#include "secure_files/private_folder.h"
#include "secure_files/relative_file.h"
#include "workspace/secure_workspace.h"

namespace vandrel {

UniqueFile OpenWorkspaceLogFolder(std::wstring& path) {
    path.clear();
    const std::wstring base = GetWorkspaceBaseFolder();
    if (base.empty()) return UniqueFile();
    // The base already ends in a backslash, so this yields e.g. "...\QuorraUpgrade\Log\".
    const std::wstring folder = base + kWorkspaceLogFolderName + L"\\";
    // There from an earlier start when this fails; the open below judges what is there.
    CreatePrivateFolder(folder, FolderLabel::kHighNoWriteUp);
    // Whether or not the folder was made just now, only this open decides; path stays empty when
    // it fails.
    UniqueFile held = OpenFolderNoFollow(folder);
    if (held) path = folder;
    return held;
}

bool IsWorkspaceLogFolder(const std::wstring& name, unsigned long attributes) {
    // A junction or link named Log is refused; "LOG" still matches.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           AsciiLower(name) == AsciiLower(kWorkspaceLogFolderName);
}

}  // namespace vandrel
