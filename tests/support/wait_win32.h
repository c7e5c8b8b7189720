// Test support, Win32: waiting for what a test expects while this thread's messages keep flowing (its own
// windows, sent messages and WinEvent hooks need the queue run). The one wait and the one pump of every
// Win32 test.
#pragma once

#include <windows.h>

#include <algorithm>

namespace tarnell::test {

// Handles every message this thread has now, and what handling them posts in turn: sent and posted
// messages, input, paints and timers that are due. Returns when the queue is empty.
inline void PumpPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Runs this thread's message queue until `done` answers true, looking again as each message arrives and at
// least every `stepMs`; false when `timeoutMs` passes first.
template <typename Done>
bool WaitUntil(Done&& done, DWORD timeoutMs, DWORD stepMs = 10) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    for (;;) {
        PumpPending();
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(stepMs, until - now)),
                                  QS_ALLINPUT);
    }
}

}  // namespace tarnell::test
