// The per-user workspace base folder, held while the tool runs, and the run folders made inside it.
#pragma once

#include <string>

#include "workspace/run_folder.h"

namespace vandrel {

// The workspace base folder's name in %LOCALAPPDATA%. Earlier versions of the tool and the user guide
// name it so; alternatives beside it add a point and a digit.
constexpr wchar_t kWorkspaceFolderName[] = L"QuorraUpgrade";

// The workspace base folder (ending in a backslash), as its final path taken now (no link left in it): %LOCALAPPDATA%\QuorraUpgrade\, made at first use
// with its owner (the Administrators), owner-only access list and High no-write-up label in one step. A
// folder found there is trusted only when it is a real folder (no junction or symbolic link) that the
// tool made (folder_trust.h): one made beforehand by a program of the user is not. Otherwise the tool
// takes QuorraUpgrade.1\ to QuorraUpgrade.9\ beside it, on the same terms, and never touches or reads
// anything inside the refused one. The folder is held from then on without delete sharing, so that it
// cannot be renamed or replaced while the tool runs; its name is not looked up again, so turning a link
// above it later changes nothing of what the tool uses. Empty when no folder can be trusted, or when Local
// AppData is not on this machine's own disks (local_location.h): nothing may then be written.
std::wstring GetWorkspaceBaseFolder();

// Why GetWorkspaceBaseFolder gave no folder: none trusted, Local AppData on another computer, or no Local
// AppData named at all (unset).
enum class WorkspaceRefusal { kNone, kUntrusted, kRemote, kUnset };
WorkspaceRefusal WhyNoWorkspace();

// True when the platform kept neither the owner nor the label of a folder the tool made, so that folders
// found were judged by owner and access list only (as under Wine).
bool IsWorkspaceCheckPartial();

// The folder the base folder is made in: the user's Local AppData, as the shell names it now.
std::wstring WorkspaceParentFolder();

// Lets go of the base folder; the next GetWorkspaceBaseFolder looks for it again. For the end of the
// process, and for tests that move the folder aside.
void ForgetWorkspaceBaseFolder();

// A new run folder, owner-only and EFS-marked, made inside the held base folder and held by the run that
// asked for it until it lets go. Empty without a base, and when the new folder could not be made now with
// its own security (nothing may then be unpacked there).
RunFolder GetRunFolder();

// True when path exists and really lies below the workspace base folder, as the file system resolves it;
// false before the base folder was looked for (this never looks for it).
bool IsInWorkspace(const std::wstring& path);
// The same for a final path (see real_path.h), as a handle's RealPathOf gives it.
bool IsRealPathInWorkspace(const std::wstring& realPath);
// The base folder's final path: below it, files are the tool's own to make writable and shorten before
// they are deleted (secure_delete.h). Empty before the base folder was looked for (this never looks).
std::wstring WorkspaceRealFolder();

// 32 upper-case hex digits for a workspace name, empty when no GUID can be made.
std::wstring MakeNameDigits();

// Replaces the source of MakeNameDigits (NewNameDigits by default) and returns the previous one;
// lets a test reach the no-GUID branches and fixed names.
using NameDigitsSource = std::wstring (*)();
NameDigitsSource SetNameDigitsSource(NameDigitsSource source);

}  // namespace vandrel
