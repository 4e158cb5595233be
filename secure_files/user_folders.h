// The folders of the user's profile that the tool's own folders are made in. Their names come from the
// user's environment and registry hive, which any program of the user can change: what they lead to is
// judged by the callers (local_location.h, folder_trust.h) before anything is made there.
#pragma once

#include <string>

namespace vandrel {

// The user's Local AppData folder as the shell names it now (no trailing backslash); empty when the shell
// names none.
std::wstring UserLocalAppDataFolder();

}  // namespace vandrel
