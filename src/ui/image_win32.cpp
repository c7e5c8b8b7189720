/*
 * A clickable picture. LoadBitmapResource loads a bitmap from the program's own resources and
 * records its pixel size. Paint stretches it over the client area, or over the space inside the
 * focus ring when focus cues show. HandleMessage turns a mouse press released inside the control,
 * a Space or Enter press and release, or BM_CLICK into a single Click, the way a push button acts.
 */
#include "ui/image_win32.h"

#include <windowsx.h>

#include "base/bench_phases_win32.h"
#include "theme/palette.h"
#include "ui/gdi_win32.h"
#include "ui/system_colors_win32.h"

namespace tarnell {

TImage::TImage(TComponent* owner, std::u16string name) : TCustomControl(owner, std::move(name)) {
    SetHasCaption(false);
}

void TImage::LoadBitmapResource(const wchar_t* resourceName) {
    BenchCostScope logo(BenchCost::Logo);
    bitmap_.reset(
        LoadImageW(GetModuleHandleW(nullptr), resourceName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // The size is cleared first, so a failed load leaves it at zero and Paint skips the picture.
    size_ = SIZE{};
    if (bitmap_) {
        BITMAP bm{};
        GetObjectW(bitmap_.get(), sizeof(bm), &bm);
        size_ = SIZE{bm.bmWidth, bm.bmHeight};
    }
    if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

LRESULT TImage::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            pressed_ = true;
            // Capture sends the button-up here even if the mouse has left the control, so pressed_
            // is reset in every case.
            SetCapture(Hwnd());
            return 0;
        case WM_LBUTTONUP: {
            // ReleaseCapture below sends WM_CAPTURECHANGED, which clears pressed_, so the flag
            // must be read before that happens.
            const bool wasPressed = pressed_;
            pressed_ = false;
            if (GetCapture() == Hwnd()) ReleaseCapture();
            RECT client;
            GetClientRect(Hwnd(), &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // A click counts only if the button comes up inside the client rectangle; dragging out
            // and releasing cancels it.
            if (wasPressed && PtInRect(&client, at)) Click();
            return 0;
        }
        case WM_CAPTURECHANGED:
            // If another window takes the capture, the press is dropped, so a later button-up does
            // not click.
            pressed_ = false;
            break;
        // A link: Space and Enter open it when the key comes up, as the system's buttons act.
        case WM_KEYDOWN:
            if (wParam == VK_SPACE || wParam == VK_RETURN) {
                keyDown_ = UINT(wParam);
                return 0;
            }
            break;
        case WM_KEYUP:
            // Only the key that went down here clicks; an Enter pressed elsewhere and released
            // here does nothing.
            if (keyDown_ && wParam == keyDown_) {
                keyDown_ = 0;
                Click();
                return 0;
            }
            break;
        case WM_KILLFOCUS:
            // Losing the focus with the key still held cancels the pending click.
            keyDown_ = 0;
            break;
        case WM_GETDLGCODE:
            return DLGC_BUTTON;
        case BM_CLICK:
            // What a screen reader's default action posts.
            if (IsWindowEnabled(Hwnd()) && IsWindowVisible(Hwnd())) Click();
            return 0;
        default:
            break;
    }
    return TCustomControl::HandleMessage(msg, wParam, lParam);
}

void TImage::Paint(HDC dc, const RECT& client) {
    TCustomControl::Paint(dc, client);
    // With the focus cue the picture shrinks into the ring (see theme/palette.h).
    RECT picture = client;
    // The ring is drawn even when no bitmap is loaded.
    if (FocusCueShown()) picture = DrawFocusRing(dc, client, Dpi(), FocusRingColor(CurrentUiPalette()));
    if (!bitmap_ || size_.cx <= 0 || size_.cy <= 0) return;
    BenchCostScope logo(BenchCost::Logo);
    ScopedMemoryDc source(CreateCompatibleDC(dc));
    ScopedSelect select(source.get(), bitmap_.get());
    SetStretchBltMode(dc, HALFTONE);
    // HALFTONE stretching needs the brush origin reset after the mode is set.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, picture.left, picture.top, picture.right - picture.left, picture.bottom - picture.top,
               source.get(), 0, 0, size_.cx, size_.cy, SRCCOPY);
}

}  // namespace tarnell
