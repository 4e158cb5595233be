// The folders that the tool's own folders are made in: the user's Local AppData and temporary folder, whose
// names come from the user's environment and registry hive (any program of the user can change them: what
// they lead to is judged by the callers, local_location.h and folder_trust.h, before anything is made
// there), and the system's temporary folder.
#pragma once

#include <string>

namespace vandrel {

// The user's Local AppData folder as the shell names it now (no trailing backslash); empty when the shell
// names none.
std::wstring UserLocalAppDataFolder();

// The user's temporary folder (GetTempPathW: TEMP, TMP or the profile's), with a trailing backslash; the
// user names it and can rename what lies in it. Empty when the system gives none.
std::wstring UserTempFolder();

// The system's own temporary folder ("<Windows>\Temp\", from GetSystemWindowsDirectoryW), with a trailing
// backslash: users may add to it but cannot rename or replace what administrators made there. Empty when
// the system gives no Windows folder.
std::wstring SystemTempFolder();

}  // namespace vandrel
