// The table of functions found at run time: each name finds that function of that DLL, once.
#include <doctest/doctest.h>
#include <windows.h>

#include "base/runtime_functions_win32.h"

using namespace tarnell;

// For each row, the table's lookup runs first and GetProcAddress on the already loaded module
// gives the expected pointer. The two must be the same address, and a repeat lookup must give that
// address again.
TEST_CASE("each function of the table is the one its name says, from the DLL it says") {
    struct Case {
        RuntimeFn which;
        const wchar_t* dll;
        const char* name;
    };
    const Case cases[] = {
        {RuntimeFn::GetDpiForWindow, L"user32.dll", "GetDpiForWindow"},
        {RuntimeFn::SystemParametersInfoForDpi, L"user32.dll", "SystemParametersInfoForDpi"},
        {RuntimeFn::AdjustWindowRectExForDpi, L"user32.dll", "AdjustWindowRectExForDpi"},
        {RuntimeFn::DwmSetWindowAttribute, L"dwmapi.dll", "DwmSetWindowAttribute"},
        {RuntimeFn::TaskDialogIndirect, L"comctl32.dll", "TaskDialogIndirect"},
        {RuntimeFn::LoadIconWithScaleDown, L"comctl32.dll", "LoadIconWithScaleDown"},
        {RuntimeFn::AssocQueryStringW, L"shlwapi.dll", "AssocQueryStringW"},
        {RuntimeFn::GetFileVersionInfoSizeW, L"version.dll", "GetFileVersionInfoSizeW"},
        {RuntimeFn::GetFileVersionInfoW, L"version.dll", "GetFileVersionInfoW"},
        {RuntimeFn::VerQueryValueW, L"version.dll", "VerQueryValueW"},
        {RuntimeFn::RtlGetVersion, L"ntdll.dll", "RtlGetVersion"},
        {RuntimeFn::WineGetVersion, L"ntdll.dll", "wine_get_version"},
        {RuntimeFn::SHGetKnownFolderPath, L"shell32.dll", "SHGetKnownFolderPath"},
        {RuntimeFn::SymInitialize, L"dbghelp.dll", "SymInitialize"},
        {RuntimeFn::SymCleanup, L"dbghelp.dll", "SymCleanup"},
        {RuntimeFn::SymSetOptions, L"dbghelp.dll", "SymSetOptions"},
        {RuntimeFn::StackWalk64, L"dbghelp.dll", "StackWalk64"},
        {RuntimeFn::SymFromAddr, L"dbghelp.dll", "SymFromAddr"},
        {RuntimeFn::SymLoadModuleExW, L"dbghelp.dll", "SymLoadModuleExW"},
        {RuntimeFn::MiniDumpWriteDump, L"dbghelp.dll", "MiniDumpWriteDump"},
    };
    // A RuntimeFn value added without a row here fails this count, because the table and this list
    // must both end at RuntimeFn::Count.
    CHECK(sizeof cases / sizeof cases[0] == static_cast<size_t>(RuntimeFn::Count));
    for (const Case& c : cases) {
        CAPTURE(c.name);
        void* found = FindRuntimeFunction(c.which);
        // Asked second, so that the table's lookup is the one that loads the DLL where it is not loaded yet.
        HMODULE module = GetModuleHandleW(c.dll);
        REQUIRE(module);
        void* expected = reinterpret_cast<void*>(GetProcAddress(module, c.name));
        // When ntdll.dll exports no wine_get_version, the row is skipped entirely, so the table's
        // answer for it is not compared either.
        if (c.which == RuntimeFn::WineGetVersion && !expected) continue;  // Windows itself: none
        CHECK(expected != nullptr);
        CHECK(found == expected);
        // A second lookup of the same entry must give the pointer the first one found.
        CHECK(FindRuntimeFunction(c.which) == found);
    }
}

// Count is one past the last entry, and -1 cast to RuntimeFn lies outside the table. Both must
// give null instead of reading beyond it.
TEST_CASE("an index outside the table answers null") {
    CHECK(FindRuntimeFunction(RuntimeFn::Count) == nullptr);
    CHECK(FindRuntimeFunction(static_cast<RuntimeFn>(-1)) == nullptr);
}
