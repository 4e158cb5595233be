// Deletion at the next restart of a file the tool could not delete now, registered only by a path that
// no user can redirect once the tool has ended: the system carries the registration out as LocalSystem,
// before anyone logs on, through whatever the path then leads to.
#pragma once

#include <windows.h>

namespace vandrel {

// Moves the file open as file (opened with DELETE, a file and not a link) by its handle into a folder
// this process made under the system's temporary folder, where users cannot rename or replace anything,
// and registers it and then that folder for deletion at restart. False, with nothing registered, when
// the folder cannot be had, lies on another volume than the file (a move across volumes is a copy), or
// the move is refused (someone holds the file without delete sharing).
bool ScheduleDeletionAtRestart(HANDLE file);

}  // namespace vandrel
