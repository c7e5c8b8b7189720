/*
 * Finds a window's DPI and the system fonts sized for a given DPI, using the per-monitor functions
 * where the system has them and otherwise the screen DC's DPI and the unscaled system metrics.
 * SystemFontForDpi scales an unscaled answer itself, so callers get a font for the DPI they asked
 * for either way.
 */
#include "base/dpi_win32.h"

#include "base/dpi_scale.h"
#include "base/runtime_functions_win32.h"
#include "base/scoped_win.h"

namespace tarnell {

int WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = RuntimeFunction<GetDpiForWindowFn>(RuntimeFn::GetDpiForWindow);
    // The function is null on systems without per-monitor DPI; a null window or a zero answer also
    // falls back to the system DPI.
    if (getDpiForWindow && hwnd) {
        const UINT dpi = getDpiForWindow(hwnd);
        if (dpi != 0) return static_cast<int>(dpi);
    }
    return SystemDpi();
}

int SystemDpi() {
    const ScopedWindowDc screen(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : kDefaultDpi;
    // A failed screen DC or a non-positive reading both give kDefaultDpi, so callers never divide
    // by zero.
    return dpi > 0 ? dpi : kDefaultDpi;
}

bool SystemFontForDpi(SystemFont which, int dpi, LOGFONTW& font) {
    using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    const auto forDpi = RuntimeFunction<ForDpiFn>(RuntimeFn::SystemParametersInfoForDpi);
    // A DPI of zero or below means the system's own.
    if (dpi <= 0) dpi = SystemDpi();
    if (which == SystemFont::IconTitle) {
        if (forDpi && forDpi(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0, UINT(dpi))) return true;
        if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return false;
    } else {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        const bool scaled = forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(dpi));
        if (!scaled && !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            return false;
        font = which == SystemFont::Message ? metrics.lfMessageFont : metrics.lfStatusFont;
        // The DPI-aware call already sized the font, so no second scaling is applied.
        if (scaled) return true;
    }
    // The system answered for its own DPI; bring the height to the one asked for.
    font.lfHeight = MulDivRound(font.lfHeight, dpi, SystemDpi());
    return true;
}

}  // namespace tarnell
