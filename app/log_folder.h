// The folders that the write history and the upgrade library's log go into.
//
// The record of truth is the history in the workspace's own Log folder (workspace/workspace_log_folder.h):
// private to administrators, so nothing below the tool can change or delete a line of it. Every record
// goes there first, then is mirrored into Log\ beside the tool, where users and support staff look and
// where the library logs; that copy is the user's to edit and proves nothing.
//
// The Log folder beside the tool is opened inside the folder the running image really lies in (its path
// resolved through any link on the way, such as a junction the user can turn elsewhere): that folder is
// held open from the start (without delete sharing, so that it cannot be renamed away while the tool runs),
// and Log is made and opened relative to it without following a link, never by a path looked up again. It
// is checked again each time its path is handed on; when it is a link, no folder or no longer the folder
// held, the library logs into the workspace's Log folder instead and the message list says so.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/history_record.h"
#include "common/dialog_output.h"
#include "common/time_limited_work.h"
#include "common/unique_handle.h"

namespace vandrel {

class LogFolder {
public:
    // Holds toolFolder (the running image's folder, ending in a backslash) and opens Log inside it, made
    // first when missing; when it is refused, one line in output says where the logs go instead.
    void Open(const std::wstring& toolFolder, DialogOutput& output);

    // The folder to hand the upgrade library for its log now (ending in a backslash): Log beside the tool
    // while its path still leads to the folder held, else the workspace's; empty when neither can be had
    // (the library then logs nothing).
    std::wstring ForLibrary(DialogOutput& output);

    // Appends record to the history in the workspace's Log folder (the record of truth), then hands its
    // copy for Log beside the tool (history_log.h) to a thread of its own, in order after the copies before,
    // and returns without waiting for it: a copy that stalls holds up no record of truth. A record that only
    // the workspace's folder got is told with its path (by the copy's thread, when the copy fails there).
    // output is shared with the copy's thread. The path of the record of truth, or empty when it could not
    // be written.
    std::wstring AppendRecord(const HistoryRecord& record, const std::shared_ptr<DialogOutput>& output);

    // A handle to wait on for every copy handed on so far to have been written or given up; empty when
    // there is none. At the end the copies are waited for TimeLimitedWork::kEndWaitMs at most, then let go.
    UniqueHandle LastCopy();
    // Waits at most limitMs for that; true when they have.
    bool WaitForCopies(DWORD limitMs);

private:
    // Log beside the tool, or null once given up; path receives its path. line receives what the message
    // list must be told (once, when it is given up). Called under guard_.
    HANDLE BesideTool(std::wstring& path, std::wstring& line);
    // The workspace's Log folder, opened once it is first needed, or null; path receives its path.
    HANDLE Workspace(std::wstring& path);

    std::mutex guard_;  // the worker re-initialises the library; the dialog's thread writes the history
    UniqueFile toolFolder_;  // the running image's folder, pinned
    std::wstring toolFolderPath_;  // as the image's path named it: only for messages
    UniqueFile held_;
    DWORD refusal_ = ERROR_SUCCESS;  // why Log beside the tool was not opened
    std::wstring workspacePath_;
    UniqueFile workspace_;
    bool toldRefusal_ = false;
    std::mutex copyGuard_;  // copies are handed on by whichever thread writes the record
    TimeLimitedWork copyWriter_;  // the copies beside the tool, one after the other
};

}  // namespace vandrel
