/*
 * Lists folders through FindFirstFileW, skipping the . and .. entries. ForEachEntryBelow walks a
 * whole tree without recursion. It keeps a stack of listed folders, each with its entries and the
 * index of the next one, so an entry is visited before the contents of the folder it names.
 * Reparse-point folders are visited but never entered. EntriesAndBytesBelow adds up over that
 * walk.
 */
#include "secure_files/folder_walk.h"

#include <cwchar>
#include <vector>

#include "common/unique_handle.h"
#include "secure_files/path_form.h"

namespace vandrel {

void ForEachEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW& entry)>& visit,
                  const wchar_t* pattern) {
    if (folder.empty()) return;  // the pattern alone would list the current directory
    WIN32_FIND_DATAW entry{};
    // pattern follows the folder and its trailing backslash; a failed search, such as a missing
    // folder or denied access, visits nothing.
    UniqueFind find(::FindFirstFileW((ExtendedPath(WithTrailingBackslash(folder)) + pattern).c_str(), &entry));
    if (!find) return;
    do {
        if (std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0) visit(entry);
    } while (::FindNextFileW(find.get(), &entry));
}

void ForEachEntryBelow(const std::wstring& folder,
                       const std::function<void(const std::wstring& parent, const WIN32_FIND_DATAW& entry)>& visit) {
    if (folder.empty()) return;
    // One listed folder per level of the current path: the next entry of the deepest is taken first.
    struct Listed {
        std::wstring parent;
        std::vector<WIN32_FIND_DATAW> entries;
        size_t next = 0;
    };
    std::vector<Listed> path;
    auto list = [&](std::wstring parent) {
        Listed listed{std::move(parent), {}, 0};
        // Each folder is read whole before any entry is visited, so its find handle is closed
        // before the walk goes deeper.
        ForEachEntry(listed.parent, [&](const WIN32_FIND_DATAW& entry) { listed.entries.push_back(entry); });
        path.push_back(std::move(listed));
    };
    list(WithTrailingBackslash(folder));
    while (!path.empty()) {
        Listed& deepest = path.back();
        if (deepest.next == deepest.entries.size()) {
            path.pop_back();
            continue;
        }
        const WIN32_FIND_DATAW entry = deepest.entries[deepest.next++];
        const std::wstring parent = deepest.parent;  // path may grow below: no reference kept into it
        visit(parent, entry);
        // Links are never listed, so a junction that leads back up the tree cannot make the walk
        // loop.
        if (IsFolderEntry(entry) && !IsLinkEntry(entry)) list(parent + entry.cFileName + L"\\");
    }
}

uint64_t EntriesAndBytesBelow(const std::wstring& folder) {
    uint64_t total = 0;
    ForEachEntryBelow(folder, [&](const std::wstring&, const WIN32_FIND_DATAW& entry) {
        // Each entry adds 1 plus its reported size: files of 100 and 20 bytes give 122.
        total += 1 + ((static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
    });
    return total;
}

bool IsFolderEntry(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsLinkEntry(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace vandrel
