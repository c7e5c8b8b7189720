/*
 * Supplies the palette the window paints with, built by MakeUiPalette from a high-contrast flag
 * and a per-index system colour lookup, both asked anew on each call. In test builds two function
 * seams, set together by SetSystemColorsForTesting, answer instead whenever they are non-empty.
 */
#include "ui/system_colors_win32.h"

#include <windows.h>

namespace tarnell {

namespace {

#if defined(TARNELL_TEST_HOOKS)
std::function<bool()>& HighContrastSeam() {
    static std::function<bool()> seam;
    return seam;
}

SystemColorResolver& ColorSeam() {
    static SystemColorResolver seam;
    return seam;
}
#endif

TColor SystemColor(int index) {
#if defined(TARNELL_TEST_HOOKS)
    // The seam's answer is masked like the system's, so both sources give only the low 24 bits.
    if (ColorSeam()) return ColorSeam()(index) & 0x00FFFFFF;
#endif
    return TColor(GetSysColor(index)) & 0x00FFFFFF;
}

}  // namespace

bool HighContrastOn() {
#if defined(TARNELL_TEST_HOOKS)
    if (HighContrastSeam()) return HighContrastSeam()();
#endif
    HIGHCONTRASTW hc{};
    hc.cbSize = sizeof(hc);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0) &&
           (hc.dwFlags & HCF_HIGHCONTRASTON);
}

TUiPalette CurrentUiPalette() {
    return MakeUiPalette(HighContrastOn(), SystemColor);
}

#if defined(TARNELL_TEST_HOOKS)
void SetSystemColorsForTesting(std::function<bool()> highContrast, SystemColorResolver colors) {
    HighContrastSeam() = std::move(highContrast);
    ColorSeam() = std::move(colors);
}
#endif

}  // namespace tarnell
