/*
 * Shows the shell's IFileOpenDialog behind an interface shaped like the classic open-file dialog.
 * The constructor keeps the default extension, the "|"-separated filter and the OFN flags. DoModal
 * initializes COM for the thread, creates the dialog, turns the flags into dialog options and the
 * filter into name-and-pattern pairs, shows the dialog and keeps the picked item's file-system
 * path. ComPtr and ComScope release the interface and undo COM initialization on every return
 * path.
 */
#include "framework/file_dialog.h"

#include <shobjidl.h>

#include <vector>

namespace {

// Releases a COM interface pointer.
template <class T>
class ComPtr {
public:
    ~ComPtr() {
        // A pointer left empty by a failed call is not released.
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T** put() { return &p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class ComScope {
public:
    ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        // CoUninitialize is paired only with a successful CoInitializeEx, including S_FALSE when
        // COM was already set up on this thread; a failure such as RPC_E_CHANGED_MODE is not
        // undone.
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }

private:
    HRESULT hr_;
};

// "A|*.a|B|*.b||" -> pairs of name and pattern.
std::vector<std::wstring> SplitFilter(const std::wstring& filter) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start < filter.size()) {
        const size_t bar = filter.find(L'|', start);
        const size_t end = bar == std::wstring::npos ? filter.size() : bar;
        // An empty part ends the parse, so the closing "||" stops it: "A|*.a|B|*.b||" yields A,
        // *.a, B, *.b.
        if (end == start) break;
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    // A name left without its pattern is dropped: "A|*.a|B" yields A, *.a.
    if (parts.size() % 2) parts.pop_back();
    return parts;
}

}  // namespace

FILEOPENDIALOGOPTIONS OpenDialogOptions(FILEOPENDIALOGOPTIONS options, DWORD flags) {
    options |= FOS_FORCEFILESYSTEM | FOS_NODEREFERENCELINKS | FOS_HIDEPINNEDPLACES | FOS_HIDEMRUPLACES |
               FOS_DONTADDTORECENT;
    if (flags & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
    if (flags & OFN_PATHMUSTEXIST) options |= FOS_PATHMUSTEXIST;
    return options;
}

CFileDialog::CFileDialog(const wchar_t* defaultExtension, DWORD flags, const wchar_t* filter, CWnd* parent)
    : defaultExtension_(defaultExtension ? defaultExtension : L""), filter_(filter ? filter : L""), parent_(parent) {
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    // When the dialog cannot be created, the result is the same as a user's cancel.
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.put()))))
        return IDCANCEL;

    FILEOPENDIALOGOPTIONS options = 0;
    // The current options are read first so the dialog's own defaults are kept and the forced ones
    // are added to them.
    dialog->GetOptions(&options);
    dialog->SetOptions(OpenDialogOptions(options, m_ofn.Flags));

    const std::vector<std::wstring> parts = SplitFilter(filter_);
    std::vector<COMDLG_FILTERSPEC> specs;
    // The specs point into parts, which lives until DoModal returns, after the calls that use
    // them.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) specs.push_back({parts[i].c_str(), parts[i + 1].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (!defaultExtension_.empty()) dialog->SetDefaultExtension(defaultExtension_.c_str());
    if (m_ofn.lpstrTitle) dialog->SetTitle(m_ofn.lpstrTitle);

    // Show also fails when the user cancels, so both cases end as IDCANCEL.
    if (FAILED(dialog->Show(parent_ ? parent_->m_hWnd : nullptr))) return IDCANCEL;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return IDCANCEL;
    PWSTR path = nullptr;
    // SIGDN_FILESYSPATH fails for items that have no file-system path; the string COM allocated is
    // copied, then freed.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return IDCANCEL;
    path_ = path;
    ::CoTaskMemFree(path);
    return IDOK;
}
