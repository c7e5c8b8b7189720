/*
 * Helpers shared by the controls' painting. ToColorRef resolves a theme colour through
 * Win32SystemColor, which reads the system colour table at call time, so a system colour follows
 * the current scheme. DrawFocusRing paints the ring with a brush it makes and frees on each call.
 * EnsureGdiplus starts GDI+ once. FontInfo describes a font, and CreateStyledFont builds a variant
 * of it; both fall back to the stock GUI font.
 */
#include "ui/gdi_win32.h"

#include <algorithm>
// gdiplus.h uses unqualified min and max, which NOMINMAX hides.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "base/bench_phases_win32.h"
#include "theme/palette.h"

namespace tarnell {

COLORREF ToColorRef(TColor color) {
    if (color == clNone || color == clDefault) return RGB(0, 0, 0);
    const TColor rgb = ColorToRgb(color, Win32SystemColor);
    return RGB(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

RECT DrawFocusRing(HDC dc, const RECT& rect, int dpi, TColor color) {
    // Both sizes are at least 1 pixel, so a DPI that scales them to 0 still draws a visible ring
    // and gap.
    const int width = std::max(1, ScaleForDpi(kFocusRingWidth96, dpi));
    const int gap = std::max(1, ScaleForDpi(kFocusRingGap96, dpi));
    HBRUSH brush = CreateSolidBrush(ToColorRef(color));
    // The top and bottom strips span the full width and the sides fill only between them, so no
    // pixel is painted twice; for example, width 2 and gap 2 on {0,0,20,10} answer {4,4,16,6}.
    const RECT strips[] = {
        {rect.left, rect.top, rect.right, rect.top + width},
        {rect.left, rect.bottom - width, rect.right, rect.bottom},
        {rect.left, rect.top + width, rect.left + width, rect.bottom - width},
        {rect.right - width, rect.top + width, rect.right, rect.bottom - width},
    };
    for (const RECT& strip : strips) FillRect(dc, &strip, brush);
    DeleteObject(brush);
    RECT inner = rect;
    InflateRect(&inner, -(width + gap), -(width + gap));
    return inner;
}

TColor Win32SystemColor(int index) {
    const COLORREF c = GetSysColor(index);
    return RgbColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool EnsureGdiplus() {
    // The function-local static runs the lambda once, even if several threads call at first use;
    // the token is not kept, so GDI+ stays up.
    static const bool started = [] {
        BenchCostScope gdiplus(BenchCost::Gdiplus);
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

LOGFONTW FontInfo(HFONT font) {
    LOGFONTW lf{};
    // A null font or one GetObjectW cannot describe falls back to the stock GUI font's
    // description.
    if (!font || GetObjectW(font, sizeof lf, &lf) == 0) {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    }
    return lf;
}

HFONT CreateStyledFont(HFONT base, TFontStyles style) {
    BenchCostScope fonts(BenchCost::Fonts);
    LOGFONTW lf = FontInfo(base);
    lf.lfWeight = (style & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style & fsItalic) ? TRUE : FALSE;
    lf.lfUnderline = (style & fsUnderline) ? TRUE : FALSE;
    lf.lfStrikeOut = (style & fsStrikeOut) ? TRUE : FALSE;
    return CreateFontIndirectW(&lf);
}

}  // namespace tarnell
