// Win32 glue shared by the controls' painting: colour resolution, GDI+ start-up, font variants, the focus
// ring.
#pragma once

#include <windows.h>

#include <string>

#include "base/dpi_scale.h"
#include "base/dpi_win32.h"
#include "theme/button_styles.h"
#include "theme/color.h"

namespace tarnell {

// The colour as a COLORREF: system colours resolved with GetSysColor now, markers as black.
COLORREF ToColorRef(TColor color);
// The resolver LightenByPercent uses on Windows.
TColor Win32SystemColor(int index);

// Starts GDI+ once per process, on first use; it stays up until the process ends. False when it cannot.
bool EnsureGdiplus();

// A font like base (or like the GUI font when base is null) with the given style bits.
HFONT CreateStyledFont(HFONT base, TFontStyles style);
LOGFONTW FontInfo(HFONT font);

// The keyboard focus ring of a square-cornered control (see palette.h) round the edge of `rect`, in
// `color`; answers the rectangle left inside the ring and its gap, where the control draws itself.
RECT DrawFocusRing(HDC dc, const RECT& rect, int dpi, TColor color);

}  // namespace tarnell
