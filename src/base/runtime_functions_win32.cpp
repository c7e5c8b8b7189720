/*
 * Looks up, once per entry, functions the program calls only where the system has them, by index
 * into a table of DLL and export names kept in RuntimeFn's order. Each entry has a slot for the
 * address and a flag saying it was looked up; the address is stored before the flag is set with
 * release, so a reader that sees the flag with acquire also sees the address. Two threads racing
 * both look up and store the same result.
 */
#include "base/runtime_functions_win32.h"

#include <atomic>
#include <cstddef>

namespace tarnell {

namespace {

struct RuntimeEntry {
    const wchar_t* dll;
    const char* name;
};

// Entries are matched to RuntimeFn by position, so a new function goes at the same place in both;
// the assertion below catches only a count that differs.
constexpr RuntimeEntry kRuntimeFunctions[] = {
    {L"user32.dll", "GetDpiForWindow"},
    {L"user32.dll", "SystemParametersInfoForDpi"},
    {L"user32.dll", "AdjustWindowRectExForDpi"},
    {L"dwmapi.dll", "DwmSetWindowAttribute"},
    {L"comctl32.dll", "TaskDialogIndirect"},
    {L"comctl32.dll", "LoadIconWithScaleDown"},
    {L"shlwapi.dll", "AssocQueryStringW"},
    {L"version.dll", "GetFileVersionInfoSizeW"},
    {L"version.dll", "GetFileVersionInfoW"},
    {L"version.dll", "VerQueryValueW"},
    {L"ntdll.dll", "RtlGetVersion"},
    {L"ntdll.dll", "wine_get_version"},
    {L"shell32.dll", "SHGetKnownFolderPath"},
    {L"dbghelp.dll", "SymInitialize"},
    {L"dbghelp.dll", "SymCleanup"},
    {L"dbghelp.dll", "SymSetOptions"},
    {L"dbghelp.dll", "StackWalk64"},
    {L"dbghelp.dll", "SymFromAddr"},
    {L"dbghelp.dll", "SymLoadModuleExW"},
    {L"dbghelp.dll", "MiniDumpWriteDump"},
};
constexpr size_t kCount = static_cast<size_t>(RuntimeFn::Count);
static_assert(sizeof kRuntimeFunctions / sizeof kRuntimeFunctions[0] == kCount,
              "one entry per RuntimeFn, in its order");

// Zero-initialised before any code runs: no constructor, so usable from any thread at any time.
std::atomic<void*> g_found[kCount];
std::atomic<bool> g_looked[kCount];

}  // namespace

void* FindRuntimeFunction(RuntimeFn which) noexcept {
    const size_t i = static_cast<size_t>(which);
    // Count and anything beyond it give null without touching the table.
    if (i >= kCount) return nullptr;
    if (g_looked[i].load(std::memory_order_acquire)) return g_found[i].load(std::memory_order_relaxed);
    const RuntimeEntry& entry = kRuntimeFunctions[i];
    // The module already loaded first: for comctl32 that is the version 6 the manifest activated.
    HMODULE module = GetModuleHandleW(entry.dll);
    // The handle is never freed, so the addresses kept stay valid for the process.
    if (!module) module = LoadLibraryExW(entry.dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    void* found = module ? reinterpret_cast<void*>(GetProcAddress(module, entry.name)) : nullptr;
    // A null result is kept as well, so a missing function is not searched for again.
    g_found[i].store(found, std::memory_order_relaxed);
    g_looked[i].store(true, std::memory_order_release);
    return found;
}

}  // namespace tarnell
