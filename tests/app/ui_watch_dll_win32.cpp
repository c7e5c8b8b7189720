// The robustness tests' window onto the program's UI thread, from outside: a WH_GETMESSAGE hook the test
// sets on that thread before the program runs. Two things are counted, each on a named semaphore the test
// holds ("Local\TarnellUiWatch.Tasks.<pid>" and "Local\TarnellUiWatch.Marks.<pid>"):
//   - a task handed over to the UI thread (a message posted to its "TarnellUiTasks" window: the service
//     check's completion, the run switch's settling), once the window procedure has returned from it,
//     prompt and all;
//   - a mark (the registered message "TarnellUiWatch.Mark") the test posted to a window of the thread,
//     once the thread has taken it: every message posted to the thread before it has been taken by then.
#include <windows.h>

#include <cwchar>

namespace {

WNDPROC g_taskProc = nullptr;  // the task window's own procedure, called from ours
UINT g_taskMessage = 0;        // what a task is posted as

UINT MarkMessage() {
    static const UINT message = RegisterWindowMessageW(L"TarnellUiWatch.Mark");
    return message;
}

void Count(const wchar_t* kind) {
    wchar_t name[64];
    swprintf(name, 64, L"Local\\TarnellUiWatch.%ls.%lu", kind, GetCurrentProcessId());
    if (HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name)) {
        ReleaseSemaphore(semaphore, 1, nullptr);
        CloseHandle(semaphore);
    }
}

LRESULT CALLBACK CountingTaskProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallWindowProcW(g_taskProc, hwnd, msg, wParam, lParam);
    if (msg == g_taskMessage) Count(L"Tasks");
    return result;
}

bool IsTaskWindow(HWND hwnd) {
    wchar_t cls[32] = {};
    return hwnd && GetClassNameW(hwnd, cls, 32) && wcscmp(cls, L"TarnellUiTasks") == 0;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TarnellUiWatch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg->message == MarkMessage()) {
            Count(L"Marks");
        } else if (IsTaskWindow(msg->hwnd)) {
            // Taken now and dispatched next: our procedure goes in front of the window's before that. The
            // module stays loaded for as long as the program runs, hook or no hook.
            g_taskMessage = msg->message;
            if (!g_taskProc) {
                HMODULE self = nullptr;
                GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                   reinterpret_cast<LPCWSTR>(&CountingTaskProc), &self);
                g_taskProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                    msg->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingTaskProc)));
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
