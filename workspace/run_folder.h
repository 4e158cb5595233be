// A run's own folder in the workspace: made at the click with its own security, held by the run until it
// has ended, and named to another program or API only by its final path, taken when it is handed over.
#pragma once

#include <windows.h>

#include <string>

#include "common/message_pump.h"
#include "common/unique_handle.h"
#include "secure_files/secure_delete.h"

namespace vandrel {

class RunFolder {
public:
    RunFolder() = default;
    // held: the folder as it was made, open without delete sharing (nobody may rename or remove it), and
    // without DELETE access itself: a program started with the folder as its working folder opens it
    // sharing reading and writing only.
    explicit RunFolder(UniqueFile held) : held_(std::move(held)) {}

    bool empty() const { return !held_; }
    HANDLE handle() const { return held_.get(); }
    // Where the folder is now, ending in a backslash: its final path, in which no link is left to be
    // turned and no folder can be renamed while this holds the folder. Empty when none is held or the
    // system names no path for it.
    std::wstring Path() const;

    // Deletes everything in the folder but the file keep (a name in it; empty: nothing is kept), retrying
    // each file another program holds for budgetMs (secure_delete.h).
    void EmptyExcept(const std::wstring& keep, MessagePump& pump = NoPump(), DWORD budgetMs = kDeleteBudgetMs) const;
    // Empties the folder, lets go of it and removes it by the final path taken while it was held (between
    // the two, only its owner-only access list and label guard it); what cannot go now is left for the next
    // housekeeping (or restart). Nothing when none is held.
    void Remove(MessagePump& pump = NoPump(), DWORD budgetMs = kDeleteBudgetMs);

private:
    UniqueFile held_;
};

}  // namespace vandrel
