/*
 * Runs a modal dialog from a template resource and routes its messages to virtual handlers of the
 * CDialog object. DoModal passes the object's address as the creation parameter. DialogProc stores
 * that address in DWLP_USER at WM_INITDIALOG, and later messages find the object there and go to
 * Dispatch. Dispatch tries the derived OnMessage first, then maps the OK and Cancel commands to
 * OnOK and OnCancel.
 */
#include "framework/dialog.h"

#include "framework/win_app.h"

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // A control that is already bound keeps its handle, so a second exchange does not rebind it.
    if (!control.m_hWnd) control.m_hWnd = pDX->m_pDlgWnd->GetDlgItem(id);
}

CDialog::CDialog(UINT templateId) : templateId_(templateId) {}

INT_PTR CDialog::DoModal() {
    // The template is found through the ordinary resource lookup, which follows the UI language.
    const INT_PTR result = ::DialogBoxParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(templateId_), nullptr,
                                             DialogProc, reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW returns only after the dialog window is destroyed, so the stale handle is
    // cleared.
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::OnInitDialog() {
    CDataExchange dx(this);
    DoDataExchange(&dx);
    return TRUE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lp);
        // The handle is set before OnInitDialog so that DoDataExchange can find the controls.
        dialog->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        return dialog->OnInitDialog();
    }
    // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero and get FALSE.
    auto* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return dialog ? dialog->Dispatch(msg, wp, lp) : FALSE;
}

INT_PTR CDialog::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (OnMessage(msg, wp, lp, result)) {
        // These messages return their value directly; all others go through DWLP_MSGRESULT.
        switch (msg) {
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            return static_cast<INT_PTR>(result);
        default:
            ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
    // Clicks, menu commands and the Enter/Escape keys (BN_CLICKED and menu notifications are both 0).
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && OnDefaultCommand(LOWORD(wp))) return TRUE;
    // FALSE leaves the message to the system's default dialog handling.
    return FALSE;
}

bool CDialog::OnDefaultCommand(UINT id) {
    switch (id) {
    case IDOK: OnOK(); return true;
    case IDCANCEL: OnCancel(); return true;
    default: return false;
    }
}
