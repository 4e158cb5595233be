// CWinApp: the one application object; the framework's entry point runs its InitInstance.
#pragma once

#include <windows.h>

#include <string>

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the application (its modal dialog); the application ends once it returns, whatever it
    // returns: there is no message loop after it.
    virtual BOOL InitInstance() { return FALSE; }
    // The process's exit code, asked for once InitInstance has returned.
    virtual int ExitInstance() { return 0; }

    HINSTANCE m_hInstance = nullptr;
    // The executable's file name without its extension: the default caption of message boxes.
    std::wstring m_appName;
};

CWinApp* AfxGetApp();
const wchar_t* AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
