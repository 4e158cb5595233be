// CFileDialog: the Vista-style open-file dialog (IFileOpenDialog).
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "framework/wnd.h"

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
