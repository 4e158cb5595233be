// The one way the tool's files are deleted: bounded retries, then deletion at the next restart.
#pragma once

#include <windows.h>

#include <string>

#include "common/message_pump.h"

namespace vandrel {

constexpr DWORD kDeleteRetryStepMs = 100;
// Budget of DeleteOrScheduleAtReboot.
constexpr DWORD kDeleteBudgetMs = 5000;
// Budget for the secure image after a write (the upgrade library may still be letting go of it).
constexpr DWORD kSecureImageDeleteBudgetMs = 15000;

// Deletes path, retrying every 100 ms until budgetMs is spent; true when the file is gone.
// An empty path, a missing file and a missing folder count as gone at once. ownRealFolder is the final
// path (real_path.h) of the folder whose files are the tool's own: a read-only file really below it loses
// the attribute first, and a large one (one name, really below it) gives its space back in steps before it
// goes. Empty: the file is only deleted.
bool DeleteFileWithRetry(const std::wstring& path, DWORD budgetMs, MessagePump& pump = NoPump(),
                         const std::wstring& ownRealFolder = std::wstring());

// DeleteFileWithRetry with budgetMs (5 s unless told); a file still there afterwards is moved by handle
// into the tool's folder under the system's temporary folder and registered for deletion at restart
// there (restart_deletion.h), never by its own path. One held without delete sharing, or on another
// volume, stays where it is, unregistered. The one way the tool gets rid of a file it wrote.
void DeleteOrScheduleAtReboot(const std::wstring& path, DWORD budgetMs = kDeleteBudgetMs,
                              MessagePump& pump = NoPump(), const std::wstring& ownRealFolder = std::wstring());

// Clears the read-only attribute of a file or folder that really lies below ownRealFolder (see above), which
// would otherwise refuse its deletion (archives keep the attribute, so unpacked images may carry it).
// Anything else, a user's own file above all, also when reached through a link, is left as it is.
void ClearReadOnlyWithin(const std::wstring& path, const std::wstring& ownRealFolder);

}  // namespace vandrel
