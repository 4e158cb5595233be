// CFileDialog: the Vista-style open-file dialog (IFileOpenDialog).
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "framework/wnd.h"

#include <shobjidl.h>

// The options the open dialog runs with: options (the dialog's own defaults) with what flags ask for, and
// always only items of the file system, never a shortcut's target (a picked link is the link itself), no
// pinned or recent places shown, and nothing added to the user's recent items: the dialog runs elevated,
// and each of those would have it follow or write what the user's other programs can change.
FILEOPENDIALOGOPTIONS OpenDialogOptions(FILEOPENDIALOGOPTIONS options, DWORD flags);

class CFileDialog {
public:
    // The Vista-style open dialog; of flags, OFN_FILEMUSTEXIST and OFN_PATHMUSTEXIST count; filter is
    // "Name|*.ext|...||" as in the classic API.
    CFileDialog(const wchar_t* defaultExtension, DWORD flags, const wchar_t* filter, CWnd* parent);

    // IDOK when the user picked a file, IDCANCEL otherwise.
    INT_PTR DoModal();
    std::wstring GetPathName() const { return path_; }

    // The caller may set lpstrTitle before DoModal.
    OPENFILENAMEW m_ofn{};

private:
    std::wstring defaultExtension_;
    std::wstring filter_;
    CWnd* parent_;
    std::wstring path_;
};
