// Walking a folder's entries, the one way the tool lists folders.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vandrel {

// Calls visit for every entry of folder (trailing backslash optional) whose name matches pattern, except
// "." and "..", in listing order; a folder that cannot be listed is skipped. An empty path lists nothing.
void ForEachEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW& entry)>& visit,
                  const wchar_t* pattern = L"*");

// Calls visit for every entry below folder (trailing backslash optional), with the path of the folder
// that lists it (ending in a backslash), depth-first in listing order. Links are handed to visit but never
// entered. Without recursion, on a list of folders still to list: a package's depth is the package's
// to choose, the stack's is not. An empty path lists nothing.
void ForEachEntryBelow(const std::wstring& folder,
                       const std::function<void(const std::wstring& parent, const WIN32_FIND_DATAW& entry)>& visit);

// How much lies below folder: one for every entry, links included, plus the bytes of its files, the
// walk of ForEachEntryBelow (links never entered, no recursion). It grows with anything written there,
// which is what a measure of an unpacking's progress needs.
uint64_t EntriesAndBytesBelow(const std::wstring& folder);

bool IsFolderEntry(const WIN32_FIND_DATAW& entry);
// A junction or directory symlink (an archive can bring one): never to be entered.
bool IsLinkEntry(const WIN32_FIND_DATAW& entry);

}  // namespace vandrel
