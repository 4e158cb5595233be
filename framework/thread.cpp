/*
 * Starts a worker thread that runs one function on one parameter. The thread's entry owns the
 * CWinThread object and deletes it, closing the handle, once the function returns.
 */
#include "framework/thread.h"

#include <process.h>

CWinThread::~CWinThread() {
    if (m_hThread) ::CloseHandle(m_hThread);
}

namespace {

unsigned __stdcall ThreadEntry(void* context) {
    auto* thread = static_cast<CWinThread*>(context);
    const UINT exitCode = thread->proc_(thread->param_);
    // After this, the pointer AfxBeginThread returned no longer points to a live object.
    delete thread;
    return exitCode;
}

}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES security) {
    auto* thread = new CWinThread;
    thread->proc_ = proc;
    thread->param_ = param;
    // Start suspended so that the object is complete before the thread can delete it.
    const uintptr_t handle = _beginthreadex(security, stackSize, ThreadEntry, thread, CREATE_SUSPENDED, nullptr);
    if (!handle) {
        delete thread;
        return nullptr;
    }
    thread->m_hThread = reinterpret_cast<HANDLE>(handle);
    ::SetThreadPriority(thread->m_hThread, priority);
    // When the caller asks for CREATE_SUSPENDED, the thread stays suspended until the caller
    // resumes it through m_hThread.
    if (!(createFlags & CREATE_SUSPENDED)) ::ResumeThread(thread->m_hThread);
    return thread;
}
