#include "workspace/run_folder.h"

#include "secure_files/real_path.h"
#include "secure_files/folder_tree.h"
#include "secure_files/relative_file.h"
#include "secure_files/path_form.h"
#include "workspace/housekeeping.h"

namespace vandrel {

std::wstring RunFolder::Path() const {
    if (!held_) return {};
    const std::wstring path = RealPathOf(held_.get());
    // Moved despite the hold (only where the file system does not keep to it): named nowhere.
    if (path.empty() || !StillOpensHeldFolder(path, held_.get())) return {};
    return WithTrailingBackslash(path);
}

void RunFolder::EmptyExcept(const std::wstring& keep, MessagePump& pump, DWORD budgetMs) const {
    const std::wstring path = Path();
    if (path.empty()) return;
    EmptyFolderExcept(path, keep.empty() ? std::wstring() : path + keep, pump, budgetMs);
}

void RunFolder::Remove(MessagePump& pump, DWORD budgetMs) {
    if (!held_) return;
    const std::wstring path = Path();
    EmptyExcept(std::wstring(), pump, budgetMs);
    held_.reset();
    // Stays while something in it waits for the restart: the folder then goes with it, at housekeeping.
    RemoveEmptyFolder(path);
}

}  // namespace vandrel
