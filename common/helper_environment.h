// The environment a helper with the tool's rights is started with: the system's, not the user's.
#pragma once

#include <string>

namespace vandrel {

// The whole environment of a helper that runs with the tool's rights, in the form StartHiddenInOwnJob
// takes: the system's variables (its PATH among them) and none of the user's, which any program of the
// user can set, with TEMP and TMP set to temp (a folder of the tool's). Empty when the system's cannot be had.
std::wstring HelperEnvironment(const std::wstring& temp);

}  // namespace vandrel
