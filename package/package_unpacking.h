// Unpacking a firmware package into its run's folder with the built-in 7-Zip.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/dialog_output.h"
#include "common/run_outcome.h"
#include "common/message_pump.h"
#include "package/package_listing.h"
#include "workspace/run_folder.h"

namespace vandrel {

// Exit code reported when 7za's exit code cannot be read; 7za itself never ends with it.
constexpr DWORD kUnknownExitCode = 0xFFFFFFFF;

// Runs 7za hidden on the package with the built-in password into the run's folder, and beside it 7za's
// listing of the package, and waits for both; nothing when both ended with 0, with the package's entries
// in listing (when given). Both runs get only the user's own rights, and the package is held open against
// writing, renaming and deletion from the start until both have ended. A package on another computer's
// volume (IsOnRemoteVolume) is first copied from that hold into the run folder, and 7-Zip reads the held
// copy instead: a server may serve each open other bytes. beforeStart (when given) gets what 7-Zip will
// read (the held package or its held copy) before 7-Zip starts; a refusal from it ends the unpacking
// there, before 7-Zip has read a byte. 7-Zip is given the final paths of what it reads, of its own held
// program and of the held run folder, each taken as it is started.
// Otherwise the refusal (also when the package cannot be held so): the run folder is then emptied of
// whatever was unpacked, and a full disk (7za failed on a volume that had less free space than the package
// needs, or that it filled) is told as such, the exit code becoming a line of the message list on output.
// When the package stops answering, the run ends within the stall limit: a 7-Zip that cannot end while its
// read is stuck is not waited for, and what it leaves goes at the next housekeeping at the latest.
Refusal UnpackPackage(const std::wstring& firmwarePath, const RunFolder& folder, DialogOutput& output,
                      std::vector<PackageEntry>* listing = nullptr, MessagePump& pump = NoPump(),
                      const std::function<Refusal(HANDLE)>& beforeStart = {});

// Whether the open file lies on another computer's volume (a share, a WebDAV folder, a mapped drive):
// by its final path, a UNC path or a drive letter the system calls remote.
bool IsOnRemoteVolume(HANDLE file);
// Replaces that decision (IsOnRemoteVolume by default) and returns the previous one; every volume is this
// machine's own under Wine, so a test answers for it.
using RemoteVolumeQuery = bool (*)(HANDLE file);
RemoteVolumeQuery SetRemoteVolumeQuery(RemoteVolumeQuery query);

// Replaces how the child's exit code is read (GetExitCodeProcess by default) and returns the previous
// one; lets a test make the query fail.
using ExitCodeQuery = BOOL(WINAPI*)(HANDLE process, DWORD* exitCode);
ExitCodeQuery SetExitCodeQuery(ExitCodeQuery query);

}  // namespace vandrel
