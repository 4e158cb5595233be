#include "upgrade/library_loader.h"

#include <cstdlib>

#include "common/text.h"
#include "resources/resource.h"
#include "upgrade/library_copy.h"
#include "upgrade/stale_library_copies.h"
#include "secure_files/carried_file.h"
#include "secure_files/local_location.h"
#include "secure_files/private_folder.h"
#include "secure_files/real_path.h"
#include "secure_files/relative_file.h"
#include "secure_files/restart_deletion.h"
#include "secure_files/user_folders.h"

namespace vandrel {

namespace {

HMODULE g_module = nullptr;
std::wstring g_path;
// The copy's folder, held from its creation until it is deleted at exit: without delete sharing, so that
// nobody renames it away and puts a folder or link of their own in its place.
UniqueFile g_folder;

void UnloadAtExit() { UnloadUpgradeLibrary(); }

constexpr DWORD kLibraryCopyAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The library imports system libraries only (KnownDLLs and System32): nothing is looked up beside it,
// so a file planted in its folder is never loaded, nor one in the current folder or the PATH.
constexpr DWORD kLibrarySearchFlags = LOAD_LIBRARY_SEARCH_SYSTEM32;

// Held as deleted at exit: by handle, and the folder only once the copy has gone (a loaded library that
// cannot be deleted yet is moved, by handle, where its deletion at restart cannot be redirected).
void DeleteCopyAndFolder(HANDLE folder) {
    UniqueFile copy = OpenRelative(folder, kLibraryFileName, DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, RelativeDisposition::kOpenExisting);
    if (copy && !DeleteByHandle(copy.get())) ScheduleDeletionAtRestart(copy.get());
    copy.reset();  // gone with its last handle: only then is the folder empty
    DeleteByHandle(folder);
}

}  // namespace

std::wstring MakePrivateTempFolder(UniqueFile* held) {
    const std::wstring temp = UserTempFolder();
    if (temp.empty()) return {};
    // The pid in the name lets a later start tell the copies of processes that have ended (see
    // stale_library_copies.h); the ticks keep two folders of one process apart.
    const std::wstring folder = Format(L"%s%s%lu-%llu", temp.c_str(), kLibraryCopyFolderPrefix, ::GetCurrentProcessId(), ::GetTickCount64());
    // The library is loaded into an elevated process: it must come from a folder nobody else prepared,
    // and that nobody without elevation can write into, from the moment it exists.
    UniqueFile made =
        CreatePrivateFolderHeld(folder, FolderLabel::kHighNoWriteUp, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!made) return {};
    if (held) *held = std::move(made);
    return folder;
}

bool LoadLibraryCopy(const ResourceBytes& library, LibraryLoadFailure* failure) {
    if (g_module) return true;
    // A share is written by whoever administers its machine: the library is not loaded from there.
    const std::wstring temp = UserTempFolder();
    if (temp.empty()) {
        if (failure) *failure = {LibraryLoadFailure::kUnset, temp, 0};
        return false;
    }
    if (!IsLocalFolder(temp)) {
        if (failure) *failure = {LibraryLoadFailure::kRemote, temp, 0};
        return false;
    }
    UniqueFile folder;
    const std::wstring named = MakePrivateTempFolder(&folder);
    // Judged against the folder just made: whatever the platform keeps of its security, so it keeps of
    // the tool's earlier folders.
    if (folder) RemoveStaleLibraryCopies(folder.get());
    // Loaded by the held folder's final path, which no link leads through; written relative to the handle.
    const std::wstring real = folder ? RealPathOf(folder.get()) : std::wstring();
    const std::wstring path = (real.empty() ? named : real) + L"\\" + kLibraryFileName;
    // Held from its first byte until it is loaded: what is loaded is exactly what the tool carries.
    UniqueFile held;
    if (!real.empty() && library.data)
        held = WriteNewFileInFolderAndHold(folder.get(), kLibraryFileName, library, kLibraryCopyAttributes);
    // The path must still lead to the held folder (nothing renamed on its way since the final path was read).
    if (!held || !StillOpensHeldFolder(real, folder.get())) {
        if (failure) *failure = {LibraryLoadFailure::kExtraction, path, 0};
        held.reset();
        if (folder) DeleteCopyAndFolder(folder.get());
        return false;
    }

    // Loaded once: the binding uses this module.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, kLibrarySearchFlags);
    const DWORD error = ::GetLastError();
    held.reset();
    if (!module) {
        if (failure) *failure = {LibraryLoadFailure::kLoad, path, error};
        DeleteCopyAndFolder(folder.get());
        return false;
    }
    g_module = module;
    g_path = path;
    g_folder = std::move(folder);
    std::atexit(UnloadAtExit);
    return true;
}

bool LoadUpgradeLibrary(LibraryLoadFailure* failure) {
    if (g_module) return true;
    ResourceBytes library;
    LoadRcData(::GetModuleHandleW(nullptr), IDR_RKUPGRADE_DLL, library);  // none: the extraction fails
    return LoadLibraryCopy(library, failure);
}

HMODULE UpgradeLibraryModule() { return g_module; }

std::wstring UpgradeLibraryPath() { return g_path; }

void UnloadUpgradeLibrary() {
    if (g_module) {
        ::FreeLibrary(g_module);
        g_module = nullptr;
    }
    if (g_folder) DeleteCopyAndFolder(g_folder.get());
    g_folder.reset();
    g_path.clear();
}

}  // namespace vandrel
