/*
 * Provides a child control that paints a ring of kDotCount dots and advances frame_ on a window
 * timer while animating. SetAnimate and handle creation both go through UpdateTimer, which acts
 * only once a window exists; an animate flag set before that takes effect in AfterHandleCreated.
 * Each tick advances the frame and invalidates the control, and Paint shades every dot by how far
 * it lies behind the current frame. The timer is killed when the window is destroyed.
 */
#include "ui/activity_indicator_win32.h"

#include <cmath>

#include "theme/palette.h"
#include "ui/gdi_win32.h"
#include "ui/system_colors_win32.h"

namespace tarnell {

namespace {
const UINT_PTR kTimerId = 1;
}

TActivityIndicator::TActivityIndicator(TComponent* owner, std::u16string name)
    : TCustomControl(owner, std::move(name)) {
    // The control shows no caption.
    SetHasCaption(false);
}

void TActivityIndicator::SetAnimate(bool animate) {
    animate_ = animate;
    UpdateTimer();
}

void TActivityIndicator::AfterHandleCreated() {
    UpdateTimer();
}

void TActivityIndicator::UpdateTimer() {
    // Without a window there is nothing to time; AfterHandleCreated calls this again once the
    // window exists.
    if (!Hwnd()) return;
    if (animate_) {
        // SetTimer with the same id replaces a running timer, so repeated calls do not stack
        // ticks.
        SetTimer(Hwnd(), kTimerId, kFrameMilliseconds, nullptr);
    } else {
        KillTimer(Hwnd(), kTimerId);
    }
    // Repaints so that stopping leaves the current frame drawn as it stands.
    InvalidateRect(Hwnd(), nullptr, FALSE);
}

LRESULT TActivityIndicator::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER:
            if (wParam == kTimerId) {
                // The frame wraps, for example 7 to 0 with 8 dots.
                frame_ = (frame_ + 1) % kDotCount;
                InvalidateRect(Hwnd(), nullptr, FALSE);
                return 0;
            }
            break;
        case WM_DESTROY:
            KillTimer(Hwnd(), kTimerId);
            break;
        default:
            break;
    }
    // Ticks of any other timer, and all other messages, go to the base handling.
    return TCustomControl::HandleMessage(msg, wParam, lParam);
}

void TActivityIndicator::Paint(HDC dc, const RECT& client) {
    TCustomControl::Paint(dc, client);
    // While busy it may hold the keyboard focus (the run switch's stand-in): the dots turn inside the ring.
    RECT area = client;
    if (FocusCueShown()) area = DrawFocusRing(dc, client, Dpi(), FocusRingColor(CurrentUiPalette()));
    const int w = area.right - area.left, h = area.bottom - area.top;
    const double cx = area.left + w / 2.0, cy = area.top + h / 2.0;
    const double dot = (w < h ? w : h) / 8.0;             // dot radius
    // For a 32 x 32 area without a focus ring, the dot radius is 4 and the dots sit 32/2 - 4 - 1 =
    // 11 from the centre.
    const double ring = (w < h ? w : h) / 2.0 - dot - 1;  // distance of the dots from the centre
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < kDotCount; ++i) {
        // The dot at the current frame is darkest; the ones behind it fade towards the background.
        const int age = (frame_ - i + kDotCount) % kDotCount;
        // Age 0 gives 0x40 and age 7 gives 0xE0; age 2 gives 64 + 2*160/7 = 109.
        const int shade = 0x40 + age * (0xE0 - 0x40) / (kDotCount - 1);
        // Subtracting pi/2 puts dot 0 at the top; because y grows downwards, later dots follow
        // clockwise.
        const double angle = 2 * pi * i / kDotCount - pi / 2;
        const int x = int(std::lround(cx + ring * std::cos(angle))),
                  y = int(std::lround(cy + ring * std::sin(angle)));
        // The current dot keeps its full radius, and the others shrink to 85%.
        const int r = int(std::lround(dot * (age == 0 ? 1.0 : 0.85)));
        ScopedGdiObject brush(CreateSolidBrush(RGB(shade, shade, shade)));
        ScopedSelect selectBrush(dc, brush.get());
        ScopedSelect noPen(dc, GetStockObject(NULL_PEN));
        // Ellipse leaves out the right and bottom edges, so one is added to keep the dot 2r + 1
        // wide.
        Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
    }
}

}  // namespace tarnell
