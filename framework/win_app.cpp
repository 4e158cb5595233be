/*
 * Keeps the application object in a global, which its constructor sets and its destructor clears.
 * The process entry point fills in the object's instance handle and name, registers the common
 * controls, runs InitInstance and returns ExitInstance's result as the exit code.
 */
#include "framework/win_app.h"

#include <commctrl.h>

#include "common/module_path.h"

namespace {

CWinApp* g_app = nullptr;

std::wstring ModuleBaseName() {
    std::wstring name = vandrel::ExecutablePath();
    // Both separators count: "C:\x\tool.exe" gives "tool", and a name without a dot is kept whole.
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

}  // namespace

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
    // Only the registered object clears the global.
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

const wchar_t* AfxGetAppName() { return g_app ? g_app->m_appName.c_str() : L""; }

// Until wWinMain sets m_hInstance, or when there is no application object, the executable's module
// handle is used.
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : ::GetModuleHandleW(nullptr); }

// The framework's entry point: the application object was constructed as a global before this runs.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    CWinApp* app = AfxGetApp();
    // Without a global application object there is nothing to run, so the process exits with -1.
    if (!app) return -1;
    app->m_hInstance = instance;
    app->m_appName = ModuleBaseName();

    // The control classes are registered before InitInstance can create a dialog that uses them.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);

    app->InitInstance();
    return app->ExitInstance();
}
