// Win32 glue only: the one table of functions the program finds at run time instead of importing them
// (newer than the oldest Windows it starts on, missing from older mingw headers or from Wine, or in a DLL
// that only a rare road needs). Each is looked up once, on first use, in the module already loaded under
// that name or else in that DLL loaded from the system folder (never from beside the program), and kept
// for the life of the process; the DLL stays loaded. Null where the system lacks it.
//
// The lookup takes no lock of its own and allocates nothing; a race between two threads looks up twice
// and finds the same answer.
#pragma once

#include <windows.h>

namespace tarnell {

enum class RuntimeFn {
    // user32: per-monitor DPI (Windows 10 1607)
    GetDpiForWindow,
    SystemParametersInfoForDpi,
    AdjustWindowRectExForDpi,
    // dwmapi: the dark title bar request
    DwmSetWindowAttribute,
    // comctl32 version 6 (the one the manifest asks for)
    TaskDialogIndirect,
    LoadIconWithScaleDown,
    // shlwapi: the browser the shell would start for a link
    AssocQueryStringW,
    // version: the version resource of a file
    GetFileVersionInfoSizeW,
    GetFileVersionInfoW,
    VerQueryValueW,
    // ntdll: the true Windows version, and Wine's when it is Wine
    RtlGetVersion,
    WineGetVersion,
    // shell32: a known folder, where the environment does not say
    SHGetKnownFolderPath,
    // dbghelp: the crash report's stacks, symbols and minidump
    SymInitialize,
    SymCleanup,
    SymSetOptions,
    StackWalk64,
    SymFromAddr,
    SymLoadModuleExW,
    MiniDumpWriteDump,
    Count
};

// The function's address, or null.
void* FindRuntimeFunction(RuntimeFn which) noexcept;

// The function as the caller's pointer type `Fn` (which must be the function's own signature), or null.
template <typename Fn>
Fn RuntimeFunction(RuntimeFn which) noexcept {
    return reinterpret_cast<Fn>(FindRuntimeFunction(which));
}

}  // namespace tarnell
