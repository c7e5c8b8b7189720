/*
 * StyledButton is a window class that paints a button from one attribute record per state, chosen
 * by family, style class and appearance, and that turns mouse, keyboard and accessibility input
 * into Click. The fields hot_, held_, heldInside_, keyDown_ and config_.down feed State(), and
 * State() picks the record that Paint draws. A button with a nonzero groupIndex is a toggle: going
 * down puts up every sibling window of the same group. Paint draws into an off-screen buffer: the
 * background, then the GDI+ fill, border and focus ring, then the caption, then one copy to the
 * target.
 */
#include "ui/styled_button_window_win32.h"

#include <algorithm>
// gdiplus.h uses unqualified min and max, which NOMINMAX hides.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "base/accessible_win32.h"
#include "base/error_boundary_win32.h"
#include "base/offscreen_win32.h"
#include "base/wide.h"
#include "ui/gdi_win32.h"
#include "ui/system_colors_win32.h"

namespace tarnell {

namespace {

constexpr wchar_t kClassName[] = L"TarnellStyledButton";

// Alpha is always 255, so every colour drawn through GDI+ is opaque.
Gdiplus::Color GdipColor(TColor color) {
    const COLORREF c = ToColorRef(color);
    return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

// The button's outline over the rectangle x, y, w, h (GDI+ coordinates: pixel centres on whole numbers).
void AddOutline(Gdiplus::GraphicsPath& path, TStyledButtonDrawType type, Gdiplus::REAL x, Gdiplus::REAL y,
                Gdiplus::REAL w, Gdiplus::REAL h, Gdiplus::REAL radius) {
    // A zero or negative size adds no figure, and the path stays empty.
    if (w <= 0 || h <= 0) return;
    if (type == TStyledButtonDrawType::btEllipse) {
        path.AddEllipse(x, y, w, h);
        return;
    }
    Gdiplus::REAL r = 0;
    if (type == TStyledButtonDrawType::btRoundRect) r = radius;
    // btRounded gives a pill: for w=40, h=20, r=10 and d=20, so the two short ends are half
    // circles.
    if (type == TStyledButtonDrawType::btRounded) r = std::min(w, h) / 2;
    // d is the corner diameter, capped by both sides: with btRoundRect, radius 30 on a 40 by 20
    // box gives d = min(60, 40, 20) = 20.
    const Gdiplus::REAL d = std::min({2 * r, w, h});
    // Any other draw type, or a radius of zero, leaves a plain rectangle.
    if (d <= 0) {
        path.AddRectangle(Gdiplus::RectF(x, y, w, h));
        return;
    }
    // The four corner arcs go clockwise from the top left (angles in degrees, 180 pointing left);
    // the figure is closed between them.
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    path.AddArc(x, y + h - d, d, d, 90, 90);
    path.CloseFigure();
}

}  // namespace

const wchar_t* StyledButton::ClassName() {
    return kClassName;
}

HWND StyledButton::Create(HWND parent, int x, int y, int width, int height, const StyledButtonConfig& config,
                          UINT id) {
    return Guarded<HWND>(nullptr, [&] {
        return CreateOwned(std::unique_ptr<StyledButton>(new StyledButton(config)), kClassName, 0,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, W(config.caption), x, y, width, height,
                           parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           CS_HREDRAW | CS_VREDRAW);
    });
}

StyledButton* StyledButton::FromHandle(HWND hwnd) {
    // Null for a window that is not a StyledButton.
    return dynamic_cast<StyledButton*>(TWindow::FromHandle(hwnd));
}

StyledButton::StyledButton(const StyledButtonConfig& config) : config_(config) {
    // Every state's record starts from default attributes before the style is applied; here the
    // result of ApplyButtonStyle is not checked, while SetStyle returns it.
    records_.fill(TStyledButtonAttributes{});
    ApplyButtonStyle(ButtonFamilyRegistry(), config_.family, config_.styleClass, config_.appearance,
                     records_);
}

LRESULT StyledButton::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    if (HandlePaintMessage(msg, wParam, painted, [this](HDC dc) { Paint(dc); })) return painted;
    switch (msg) {
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            // LOWORD(lParam) is WM_SETFONT's redraw flag.
            if (LOWORD(lParam)) Invalidate();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SETTEXT: {
            // DefWindowProcW stores the text first, so the repaint and the name-change event both
            // see the new caption.
            const LRESULT result = DefWindowProcW(hwnd_, msg, wParam, lParam);
            Invalidate();
            NotifyAccessible(EVENT_OBJECT_NAMECHANGE, hwnd_);
            return result;
        }
        case BM_CLICK:
            // What a screen reader's default action posts.
            if (Enabled() && IsWindowVisible(hwnd_)) Click();
            return 0;
        case WM_ENABLE:
            NotifyAccessible(EVENT_OBJECT_STATECHANGE, hwnd_);
            // Being disabled drops every hover, press and key state and gives up the capture, so
            // the button cannot stay drawn pressed or click later.
            if (!wParam) {
                hot_ = held_ = heldInside_ = false;
                keyDown_ = 0;
                if (GetCapture() == hwnd_) ReleaseCapture();
            }
            Invalidate();
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(lParam);
            return 0;
        case WM_MOUSELEAVE:
            // While the mouse button is held, the button stays hot until the button comes up.
            if (!held_) SetHot(false);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // No SetFocus: a click never gives the button the keyboard focus (only Tab does).
            held_ = heldInside_ = true;
            // The capture sends WM_LBUTTONUP here even when the mouse is released outside.
            SetCapture(hwnd_);
            Invalidate();
            return 0;
        case WM_LBUTTONUP: {
            if (!held_) return 0;
            RECT rc;
            GetClientRect(hwnd_, &rc);
            // The casts to short keep negative coordinates, which come while the mouse is captured
            // and left or above the window.
            const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const bool inside = PtInRect(&rc, pt) != FALSE;
            held_ = heldInside_ = false;
            if (GetCapture() == hwnd_) ReleaseCapture();
            Invalidate();
            // A press clicks only when it is released inside the client area and the button is
            // enabled.
            if (inside && Enabled()) Click();
            return 0;
        }
        case WM_CAPTURECHANGED:
            // If another window takes the capture, the press ends without a click.
            if (held_) {
                held_ = heldInside_ = false;
                Invalidate();
            }
            return 0;
        // The keyboard, once Tab gave the button the focus: Space or Enter shows it pressed while the key is
        // down and clicks when the key comes up, as the system's buttons do.
        case WM_KEYDOWN:
            if (wParam == VK_SPACE || wParam == VK_RETURN) {
                // Auto-repeat sends more WM_KEYDOWN messages; only the first one is recorded while
                // keyDown_ is set.
                if (!keyDown_ && Enabled()) {
                    keyDown_ = UINT(wParam);
                    Invalidate();
                }
                return 0;
            }
            // Tab goes up to the window; so do the arrow keys from a tab list's button (a toggle of a group).
            if (wParam == VK_TAB || (config_.groupIndex != 0 && (wParam == VK_LEFT || wParam == VK_RIGHT ||
                                                                 wParam == VK_UP || wParam == VK_DOWN))) {
                // The root check keeps a top-level button from sending the key to itself.
                if (HWND root = GetAncestor(hwnd_, GA_ROOT); root && root != hwnd_)
                    return SendMessageW(root, msg, wParam, lParam);
            }
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
        case WM_KEYUP:
            // Only the key that pressed the button releases it: Space down and then Enter up does
            // not click.
            if (keyDown_ && wParam == keyDown_) {
                keyDown_ = 0;
                Invalidate();
                if (Enabled()) Click();
                return 0;
            }
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
        case WM_SETFOCUS:
            Invalidate();
            NotifyAccessible(EVENT_OBJECT_FOCUS, hwnd_);
            return 0;
        case WM_KILLFOCUS:
            // Losing the focus cancels a key press without a click.
            keyDown_ = 0;
            Invalidate();
            return 0;
        case WM_UPDATEUISTATE:
            // hideFocus_ follows the window's UI state, so the focus ring stays hidden until it is
            // cleared.
            if (HIWORD(wParam) & UISF_HIDEFOCUS) {
                if (LOWORD(wParam) == UIS_SET) hideFocus_ = true;
                if (LOWORD(wParam) == UIS_CLEAR) hideFocus_ = false;
                Invalidate();
            }
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
        case WM_QUERYUISTATE:
            return hideFocus_ ? UISF_HIDEFOCUS : 0;
        case WM_GETDLGCODE:
            // Group toggles ask for the arrow keys, so that they reach WM_KEYDOWN, which sends
            // them up to the root window.
            return DLGC_BUTTON | (config_.groupIndex != 0 ? DLGC_WANTARROWS : 0);
        case WM_DPICHANGED_AFTERPARENT:
            Invalidate();
            return 0;
        default:
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

void StyledButton::OnMouseMove(LPARAM lParam) {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    const bool inside = PtInRect(&rc, pt) != FALSE;
    // While held, the button repaints only when the mouse crosses its edge, which switches between
    // the pressed and the raised look.
    if (held_ && inside != heldInside_) {
        heldInside_ = inside;
        Invalidate();
    }
    if (inside && !hot_) {
        // Leave tracking is asked for on entry; it ends after one WM_MOUSELEAVE, which clears
        // hot_, so the next entry asks again.
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd_, 0};
        TrackMouseEvent(&tme);
    }
    SetHot(inside);
}

void StyledButton::SetHot(bool hot) {
    if (hot_ == hot) return;
    hot_ = hot;
    Invalidate();
}

std::u16string StyledButton::Caption() const {
    const int length = GetWindowTextLengthW(hwnd_);
    // The buffer has room for the terminator and is then cut to the count GetWindowTextW copied.
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hwnd_, text.data(), length + 1)));
    return FromWide(text);
}

void StyledButton::SetCaption(const std::u16string& caption) {
    SetWindowTextW(hwnd_, W(caption));
}

bool StyledButton::SetStyle(const std::u16string& family, const std::u16string& styleClass,
                            const std::u16string& appearance) {
    config_.family = family;
    config_.styleClass = styleClass;
    config_.appearance = appearance;
    // The button repaints even when the style is not valid; the caller gets the result.
    const bool valid = ApplyButtonStyle(ButtonFamilyRegistry(), config_.family, config_.styleClass,
                                        config_.appearance, records_);
    Invalidate();
    return valid;
}

void StyledButton::SetRadius(int radius96) {
    config_.radius96 = radius96;
    Invalidate();
}

void StyledButton::SetDown(bool down) {
    // Only sibling windows that are StyledButtons of the same group are put up, and this runs even
    // when this button is already down.
    if (down && config_.groupIndex != 0) {
        HWND parent = GetParent(hwnd_);
        for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
            StyledButton* other = sibling == hwnd_ ? nullptr : FromHandle(sibling);
            if (other && other->config_.groupIndex == config_.groupIndex && other->config_.down) {
                other->config_.down = false;
                other->Invalidate();
                NotifyAccessible(EVENT_OBJECT_STATECHANGE, other->hwnd_);
            }
        }
    }
    // The state events fire only on a real change, and the selection event only for a toggle that
    // goes down.
    if (config_.down != down) {
        config_.down = down;
        Invalidate();
        NotifyAccessible(EVENT_OBJECT_STATECHANGE, hwnd_);
        if (down && config_.groupIndex != 0) NotifyAccessible(EVENT_OBJECT_SELECTION, hwnd_);
    }
}

void StyledButton::Click() {
    // A group toggle always goes down on a click and never goes back up; a plain button's down
    // state is left unchanged.
    if (config_.groupIndex != 0) SetDown(true);
    if (onClick_) {
        ClickHandler handler = onClick_;  // a copy: the handler may replace itself
        handler(*this);
    }
}

TStyledButtonState StyledButton::State() const {
    // The checks are in priority order: disabled, then pressed (down, held inside, or key down),
    // then focused, then hot; a held button with the mouse outside falls through to the focus or
    // hot checks.
    if (!Enabled()) return TStyledButtonState::bsmDisabled;
    if (config_.down || (held_ && heldInside_) || keyDown_) return TStyledButtonState::bsmPressed;
    // A toggle of a group shows the focus by its ring alone: a fill says that it is the selected one.
    if (GetFocus() == hwnd_ && config_.groupIndex == 0) return TStyledButtonState::bsmSelected;
    if (hot_) return TStyledButtonState::bsmHot;
    return TStyledButtonState::bsmNormal;
}

bool StyledButton::FocusCueShown() const {
    return GetFocus() == hwnd_ && !hideFocus_;
}

bool StyledButton::DrawsBorder() const {
    // records_ is indexed by the state's value.
    return DrawsBorder(records_[size_t(State())]);
}

bool StyledButton::DrawsBorder(const TStyledButtonAttributes& record) const {
    if (record.BorderDrawStyle != TBorderDrawStyle::brdSolid) return false;
    // A flat button shows its solid border only while hot.
    return !config_.flat || hot_;
}

void StyledButton::Paint(HDC target) {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    const int width = rc.right, height = rc.bottom;
    if (width <= 0 || height <= 0) return;

    OffscreenBuffer buffer(target, rc);
    // If no buffer can be made, nothing is painted.
    if (!buffer) return;
    HDC dc = buffer.Dc();

    // In high contrast the system's colours replace the family's; the shapes stay.
    const TUiPalette palette = CurrentUiPalette();
    {
        ScopedBrush background(
            CreateSolidBrush(ToColorRef(palette.highContrast ? palette.window : config_.background)));
        FillRect(dc, &rc, background.get());
    }

    const TStyledButtonState state = State();
    // The palette adjusts the state's record, such as in high contrast.
    const TStyledButtonAttributes record = PaletteAttributes(records_[size_t(state)], state, palette);
    const int dpi = WindowDpi(hwnd_);
    // With the focus cue the button is drawn inside its focus ring and the gap after it (see palette.h).
    const bool ring = FocusCueShown();
    const int ringWidth = std::max(1, ScaleForDpi(kFocusRingWidth96, dpi));
    // For example, a ring width and a gap that scale to 3 and 2 give an inset of 5, and the button
    // is drawn in width - 10 by height - 10.
    const int inset = ring ? ringWidth + std::max(1, ScaleForDpi(kFocusRingGap96, dpi)) : 0;
    // Without GDI+ only the background and the caption are drawn.
    if (EnsureGdiplus()) {
        Gdiplus::Graphics graphics(dc);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // The shape comes from the config override, or else from record 0, so it stays the same in
        // every state.
        const TStyledButtonDrawType type = config_.drawType.value_or(records_[0].DrawType);
        const Gdiplus::REAL radius = Gdiplus::REAL(ScaleForDpi(config_.radius96, dpi));
        const Gdiplus::REAL o = Gdiplus::REAL(inset);
        const Gdiplus::REAL w = Gdiplus::REAL(width - 2 * inset), h = Gdiplus::REAL(height - 2 * inset);
        if (record.ButtonDrawStyle == TButtonDrawStyle::btnSolid) {
            // The fill covers whole pixels, from the left edge of pixel 0 to the right edge of the last; its
            // corners are concentric with the border's.
            Gdiplus::GraphicsPath fill;
            // Shifting by -0.5 moves the path from pixel centres to pixel edges, and the radius +
            // 0.5 keeps the fill's corners concentric with the border's.
            AddOutline(fill, type, o - 0.5f, o - 0.5f, w, h, radius > 0 ? radius + 0.5f : 0);
            Gdiplus::SolidBrush brush(GdipColor(record.ButtonColor));
            graphics.FillPath(&brush, &fill);
        }
        if (DrawsBorder(record)) {
            // Width 0 is the thinnest line: one device pixel, centred on the outermost pixels.
            const int penWidth = std::max(1, ScaleForDpi(record.BorderWidth, dpi));
            // The path runs through the centre of the pen: with penWidth 3 and o=0, penInset is 1
            // and the width is w - 3, so the stroke covers pixels 0 to 2 and w-3 to w-1.
            const Gdiplus::REAL penInset = o + Gdiplus::REAL(penWidth - 1) / 2;
            Gdiplus::GraphicsPath border;
            AddOutline(border, type, penInset, penInset, w - 1 - 2 * (penInset - o),
                       h - 1 - 2 * (penInset - o), radius);
            Gdiplus::Pen pen(GdipColor(record.BorderColor), Gdiplus::REAL(penWidth));
            graphics.DrawPath(&pen, &border);
        }
        if (ring) {
            // The ring's outer edge is the control's edge; the corners follow the button's outline.
            const Gdiplus::REAL ringInset = Gdiplus::REAL(ringWidth - 1) / 2;
            Gdiplus::GraphicsPath path;
            AddOutline(path, type, ringInset, ringInset, Gdiplus::REAL(width) - 1 - 2 * ringInset,
                       Gdiplus::REAL(height) - 1 - 2 * ringInset, radius);
            Gdiplus::Pen pen(GdipColor(FocusRingColor(palette)), Gdiplus::REAL(ringWidth));
            graphics.DrawPath(&pen, &path);
        }
    }

    const std::u16string caption = Caption();
    if (!caption.empty()) {
        ScopedFont font(CreateStyledFont(font_, record.FontStyle));
        ScopedSelect selectFont(dc, font.get());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ToColorRef(record.FontColor));
        RECT text = rc;
        // The caption is drawn on one line, centred both ways in the whole client rectangle, not
        // in the inset.
        DrawTextW(dc, W(caption), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

    // One copy puts the finished button on the target, so the separate layers never show.
    buffer.Present();
}

}  // namespace tarnell
