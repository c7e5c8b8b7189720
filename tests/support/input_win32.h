// Test support, Win32: the mouse and the keyboard for windows of this thread. A click is sent to the
// control; keys go through the system's input queue to whichever window holds the focus of the
// foreground window, and each call returns once what they caused has been handled.
#pragma once

#include <windows.h>

#include <vector>

#include "wait_win32.h"

namespace tarnell::test {

// A left click in the middle of `hwnd` as the system delivers it to the window under the pointer
// (over, down, up), and what it posted.
inline void SendClick(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    const LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, centre);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, centre);
    PumpPending();
}

namespace detail {
// Key releases this thread has taken from its queue since the count was last cleared.
inline thread_local int t_releasesTaken = 0;

inline LRESULT CALLBACK CountReleasesTaken(int code, WPARAM wParam, LPARAM lParam) {
    // HC_ACTION: the key message is being removed from the queue; bit 31: a release.
    if (code == HC_ACTION && (lParam & 0x80000000)) ++t_releasesTaken;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
}  // namespace detail

// Sends the key events through the input queue and runs this thread's messages until it has taken the
// last release among them and handled what that caused; false when that takes over `timeoutMs` (the keys
// went to another thread's window).
inline bool SendKeys(std::vector<INPUT> input, DWORD timeoutMs = 10000) {
    int releases = 0;
    for (const INPUT& i : input) releases += i.type == INPUT_KEYBOARD && (i.ki.dwFlags & KEYEVENTF_KEYUP);
    detail::t_releasesTaken = 0;
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD, detail::CountReleasesTaken, nullptr, GetCurrentThreadId());
    SendInput(UINT(input.size()), input.data(), sizeof(INPUT));
    const bool taken = WaitUntil([&] { return detail::t_releasesTaken >= releases; }, timeoutMs);
    if (hook) UnhookWindowsHookEx(hook);
    PumpPending();
    return taken;
}

// One key pressed and released.
inline bool PressKey(WORD key) {
    std::vector<INPUT> input(2);
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendKeys(input);
}

}  // namespace tarnell::test
