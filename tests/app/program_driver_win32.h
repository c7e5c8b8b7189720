// Driving the real tarnell.exe from outside for the robustness tests: starting it, finding its window and
// controls, clicking, and steering the loopback fixture server through the control files it reads at each
// request (see loopback_server.py).
#pragma once

#include <doctest/doctest.h>
// clang-format off
#include <windows.h>  // before <tlhelp32.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/file_win32.h"
#include "../support/machine_registry_win32.h"
#include "../support/wait_win32.h"
#include "../support/window_search_win32.h"
#include "app/main_layout.h"
#include "base/text.h"
#include "base/wide.h"

namespace tarnell::e2e {

using outside::ClassOf;
using outside::FindTopLevel;

inline std::wstring WindowsPathOf(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p; ++p)
        path += (*p == '/') ? L'\\' : wchar_t(static_cast<unsigned char>(*p));
    return path;
}

inline std::wstring PathFromEnv(const char* name) {
    const char* value = std::getenv(name);
    REQUIRE_MESSAGE(value, name);
    return WindowsPathOf(value);
}

using test::Lines;
using test::ReadWholeFile;
using test::WaitUntil;
using test::WriteWholeFile;

// The loopback fixture server's folder (TARNELL_LOOPBACK_DIR): its request log and control files.
class Loopback {
  public:
    Loopback() : dir_(PathFromEnv("TARNELL_LOOPBACK_DIR")) {}
    ~Loopback() {
        DeleteFileW((dir_ + L"\\probe_mode").c_str());
        DeleteFileW((dir_ + L"\\service_answer").c_str());
        DeleteFileW((dir_ + L"\\service_mode").c_str());
    }
    void SetProbeMode(const std::string& mode) { REQUIRE(WriteWholeFile(dir_ + L"\\probe_mode", mode)); }
    void SetServiceMode(const std::string& mode) { REQUIRE(WriteWholeFile(dir_ + L"\\service_mode", mode)); }
    void SetServiceAnswer(const std::string& body) {
        REQUIRE(WriteWholeFile(dir_ + L"\\service_answer", body));
    }
    std::vector<std::string> Log() const { return Lines(ReadWholeFile(dir_ + L"\\loopback.log")); }
    // Lines of the log from index `from` on that start with `prefix` (and, when given, end with `suffix`).
    int Count(size_t from, const std::string& prefix, const char* suffix = nullptr) const {
        const std::vector<std::string> log = Log();
        int count = 0;
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].rfind(prefix, 0) != 0) continue;
            const bool endsWith =
                suffix && log[i].size() >= std::strlen(suffix) &&
                log[i].compare(log[i].size() - std::strlen(suffix), std::string::npos, suffix) == 0;
            if (!suffix || endsWith) ++count;
        }
        return count;
    }
    int AnsweredProbes(size_t from) const { return Count(from, "/generate_204") - DroppedProbes(from); }
    int DroppedProbes(size_t from) const { return Count(from, "/generate_204", " dropped"); }
    size_t Size() const { return Log().size(); }

  private:
    std::wstring dir_;
};

// True while a process named like Wine's debugger (the crash handler) runs.
inline bool CrashHandlerRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"winedbg.exe") == 0) found = true;
    }
    CloseHandle(snapshot);
    return found;
}

// The program under test (TARNELL_PROGRAM), started at construction and closed, if still running, at the end.
struct Program {
    PROCESS_INFORMATION pi{};
    HWND form = nullptr;

    Program() : Program(PathFromEnv("TARNELL_PROGRAM")) {}
    // CREATE_SUSPENDED in `creationFlags`: nothing runs until the main thread is resumed (see UiWatch).
    explicit Program(const std::wstring& path, DWORD creationFlags = 0) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        std::wstring commandLine = L"\"" + path + L"\"";
        REQUIRE(CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, creationFlags,
                               nullptr, nullptr, &si, &pi));
    }
    ~Program() {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
            if (form) PostMessageW(form, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi.hProcess, 10000) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND WaitForWindow(DWORD timeoutMs = 60000) {
        const DWORD end = GetTickCount() + timeoutMs;
        while (GetTickCount() < end && !form) {
            form = FindTopLevel(pi.dwProcessId, L"TarnellForm");
            if (!form && WaitForSingleObject(pi.hProcess, 50) != WAIT_TIMEOUT) break;
        }
        if (form) {
            // Shown, then idle: the UI thread is back in its message loop with the start-up sequence done and
            // nothing of its own input pending.
            const auto remaining = [end] {
                const DWORD now = GetTickCount();
                return now < end ? end - now : 0;
            };
            WaitUntil([this] { return IsWindowVisible(form) != FALSE; }, remaining(), 20);
            WaitForInputIdle(pi.hProcess, remaining());
            Responsive(remaining());
        }
        return form;
    }

    bool Running() const { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }

    // The UI thread answers a message within `timeoutMs`.
    bool Responsive(UINT timeoutMs = 5000) const {
        DWORD_PTR result = 0;
        return form && SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
    }

    bool WaitForExit(DWORD timeoutMs, DWORD* code = nullptr) const {
        if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
        if (code) GetExitCodeProcess(pi.hProcess, code);
        return true;
    }

    HWND Control(const char16_t* name) const {
        REQUIRE(FindControlDesc(name));
        return outside::FindControl(form, name);
    }

    // The update notice line, once shown.
    HWND NoticeLine() const { return outside::FindNoticeLine(form); }

    HWND Prompt() const { return FindTopLevel(pi.dwProcessId, L"#32770"); }
};

// The program's UI thread seen from outside, through a hook on it (ui_watch_dll_win32.cpp, the DLL at
// TARNELL_UI_WATCH_DLL): how many tasks handed over to it have been run to their end, and whether a mark
// posted to one of its windows has been taken, with everything posted to the thread before it. Made for a
// program started suspended, before anything of it runs; resumes it.
class UiWatch {
  public:
    explicit UiWatch(const Program& program) {
        const std::wstring pid = std::to_wstring(program.pi.dwProcessId);
        tasks_ = CreateSemaphoreW(nullptr, 0, 1 << 20, (L"Local\\TarnellUiWatch.Tasks." + pid).c_str());
        marks_ = CreateSemaphoreW(nullptr, 0, 1 << 20, (L"Local\\TarnellUiWatch.Marks." + pid).c_str());
        REQUIRE(tasks_);
        REQUIRE(marks_);
        module_ = LoadLibraryW(PathFromEnv("TARNELL_UI_WATCH_DLL").c_str());
        REQUIRE(module_);
        const auto proc =
            reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module_, "TarnellUiWatch")));
        const bool exported = proc != nullptr;
        REQUIRE(exported);
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, proc, module_, program.pi.dwThreadId);
        REQUIRE(hook_);
        REQUIRE(ResumeThread(program.pi.hThread) == 1);
    }
    ~UiWatch() {
        if (hook_) UnhookWindowsHookEx(hook_);
        if (module_) FreeLibrary(module_);
        if (marks_) CloseHandle(marks_);
        if (tasks_) CloseHandle(tasks_);
    }
    UiWatch(const UiWatch&) = delete;
    UiWatch& operator=(const UiWatch&) = delete;

    // Tasks run to their end so far.
    int Tasks() { return tasksSeen_ += Drain(tasks_); }

    // Posts a mark to `window` (a window of the UI thread) and waits until the thread has taken it.
    bool Mark(HWND window, DWORD timeoutMs = 10000) {
        static const UINT mark = RegisterWindowMessageW(L"TarnellUiWatch.Mark");
        if (!PostMessageW(window, mark, 0, 0)) return false;
        return WaitForSingleObject(marks_, timeoutMs) == WAIT_OBJECT_0;
    }

  private:
    static int Drain(HANDLE semaphore) {
        int n = 0;
        while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++n;
        return n;
    }

    HANDLE tasks_ = nullptr, marks_ = nullptr;
    HMODULE module_ = nullptr;
    HHOOK hook_ = nullptr;
    int tasksSeen_ = 0;
};

inline std::string TextOf(HWND hwnd) {
    wchar_t buffer[256] = {};
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    return Utf16ToUtf8(FromWide(buffer));
}

inline void Click(HWND hwnd) {
    outside::PostClick(hwnd);
}

using test::ForgetSettings;

}  // namespace tarnell::e2e
