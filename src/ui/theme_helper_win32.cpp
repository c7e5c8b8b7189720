/*
 * Decorates a top-level form with a dark title bar request and a thin child window across the top
 * of its client area, painted in the accent colour while the form is active and in gray text
 * otherwise. TThemeHelper creates the line and hooks the form with SetWindowSubclass, passing
 * itself as both subclass id and reference data. FormProcBody updates the line on size, activation
 * and DPI changes, lets go on WM_NCDESTROY, and always forwards the message afterwards. AccentLine
 * is a CreateOwned window, so its object dies with its handle, and the helper reaches it only
 * through the handle via LineOf.
 */
#include "ui/theme_helper_win32.h"

#include <commctrl.h>

#include <memory>
#include <stdexcept>

#include "base/accessible_win32.h"
#include "base/bench_phases_win32.h"
#include "base/error_boundary_win32.h"
#include "base/runtime_functions_win32.h"
#include "base/scoped_win.h"
#include "ui/gdi_win32.h"
#include "ui/system_colors_win32.h"
#include "ui/window_win32.h"

namespace tarnell {

namespace {

constexpr wchar_t kLineClass[] = L"TarnellAccentLine";
constexpr DWORD kDwmUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE, absent from older headers

// The line itself: a window that paints its colour and lets every click through to the form.
class AccentLine : public TWindow {
  public:
    static HWND Create(HWND form, int width, int height, TColor color) {
        // Created without WS_VISIBLE at the form's origin; UpdateShape decides later whether it
        // shows.
        return CreateOwned(std::unique_ptr<AccentLine>(new AccentLine(color)), kLineClass, 0,
                           WS_CHILD | WS_CLIPSIBLINGS, L"", 0, 0, width, height, form, nullptr, 0);
    }

    TColor Color() const { return color_; }
    void SetColor(TColor color) {
        // An unchanged colour costs no repaint.
        if (color_ == color) return;
        color_ = color;
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

  private:
    explicit AccentLine(TColor color) : color_(color) {}

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        LRESULT painted = 0;
        if (HandlePaintMessage(msg, wParam, painted, [this](HDC dc) { Paint(dc); })) return painted;
        switch (msg) {
            case WM_NCHITTEST:
                return HTTRANSPARENT;  // clicks belong to the form
            default:
                return DefaultProc(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) {
        RECT rc;
        GetClientRect(hwnd_, &rc);
        // In high contrast the accent is drawn in the system's highlight colour (the inactive gray text is a
        // system colour already).
        TColor color = color_;
        const TUiPalette palette = CurrentUiPalette();
        // Only the exact AccentColor value is swapped; clGrayText or any other stored colour is
        // painted as it is.
        if (palette.highContrast && color == AccentColor) color = palette.highlight;
        ScopedBrush brush(CreateSolidBrush(ToColorRef(color)));
        FillRect(dc, &rc, brush.get());
    }

    TColor color_;
};

AccentLine* LineOf(HWND line) {
    // Null both for windows of a non-TWindow class and for TWindows of another kind, so only an
    // accent line yields an object.
    return dynamic_cast<AccentLine*>(TWindow::FromHandle(line));
}

bool HasBorder(HWND form) {
    const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
    // A form with none of these frame styles hides the line.
    return (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) != 0;
}

bool IsTopLevel(HWND hwnd) {
    // Null or destroyed handles, child windows and windows whose root ancestor is another window
    // are all rejected.
    if (!hwnd || !IsWindow(hwnd)) return false;
    if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) return false;
    return GetAncestor(hwnd, GA_ROOT) == hwnd;
}

}  // namespace

void RequestDarkTitleBar(HWND hwnd) {
    using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    const auto setAttribute = RuntimeFunction<DwmSetWindowAttributeFn>(RuntimeFn::DwmSetWindowAttribute);
    if (!setAttribute) return;
    const INT32 value = -1;
    (void)setAttribute(hwnd, kDwmUseImmersiveDarkMode, &value, sizeof value);
}

TColor AccentLineColor(HWND line) {
    const AccentLine* shape = LineOf(line);
    return shape ? shape->Color() : clNone;
}

TThemeHelper::TThemeHelper(HWND form) {
    // Checked before anything is created, so this throw leaves the form untouched.
    if (!IsTopLevel(form)) throw std::runtime_error("TThemeHelper Owner must be a TForm");
    BenchCostScope theme(BenchCost::ThemeDwm);

    FForm = form;
    FActiveColor = AccentColor;
    FIsActive = true;
    // Read before the line is created, because LineHeight scales by dpi_.
    dpi_ = WindowDpi(FForm);

    RequestDarkTitleBar(FForm);

    RECT client{};
    GetClientRect(FForm, &client);
    FShape = AccentLine::Create(FForm, client.right, LineHeight(), FActiveColor);
    if (!FShape) throw std::runtime_error("TThemeHelper could not create its accent line");
    HideFromReaders(FShape);  // a decoration: nothing for a screen reader

    // The helper pointer is both the id and the data, so the destructor and WM_NCDESTROY remove
    // exactly this hook.
    if (!SetWindowSubclass(FForm, FormWindowProc, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this))) {
        // The constructor is about to throw, so no destructor runs; destroying the line here also
        // deletes its object, which its handle owns.
        DestroyWindow(FShape);
        throw std::runtime_error("TThemeHelper could not watch its form");
    }
    // Size first, then colour and visibility; the line first becomes visible here, and only when
    // the form has a frame.
    AlignLine();
    UpdateShape();
}

TThemeHelper::~TThemeHelper() {
    // FForm is null once WM_NCDESTROY has already removed the hook; the line is left to the form.
    if (FForm) RemoveWindowSubclass(FForm, FormWindowProc, reinterpret_cast<UINT_PTR>(this));
}

TColor TThemeHelper::LineColor() const {
    // After the form is gone FShape is null, and the stored active colour is answered.
    return FShape ? AccentLineColor(FShape) : FActiveColor;
}

int TThemeHelper::LineHeight() const {
    return ScaleForDpi(kLineHeight96, int(dpi_));
}

void TThemeHelper::UpdateShape() {
    if (!FShape) return;
    // SetColor repaints only when the active/inactive choice changes the colour.
    if (AccentLine* line = LineOf(FShape)) line->SetColor(FIsActive ? FActiveColor : clGrayText);
    // SW_SHOWNA shows the line without activating it, so the form keeps its activation.
    ShowWindow(FShape, HasBorder(FForm) ? SW_SHOWNA : SW_HIDE);
}

void TThemeHelper::AlignLine() {
    if (!FShape) return;
    RECT client{};
    GetClientRect(FForm, &client);
    // HWND_TOP keeps the line above sibling controls; its width follows the client width on every
    // WM_SIZE.
    SetWindowPos(FShape, HWND_TOP, 0, 0, client.right, LineHeight(), SWP_NOACTIVATE);
}

LRESULT CALLBACK TThemeHelper::FormWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                              DWORD_PTR self) {
    return Guarded<LRESULT>(0, [&] { return FormProcBody(hwnd, msg, wParam, lParam, id, self); });
}

LRESULT TThemeHelper::FormProcBody(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self) {
    auto* helper = reinterpret_cast<TThemeHelper*>(self);
    switch (msg) {
        case WM_SIZE:
            helper->AlignLine();
            helper->UpdateShape();
            break;
        case WM_DPICHANGED:
            // The form takes the suggested size next; the WM_SIZE that follows lays the line out anew.
            if (HIWORD(wParam)) helper->dpi_ = HIWORD(wParam);
            break;
        case WM_ACTIVATE:
            // WA_ACTIVE and WA_CLICKACTIVE both count as active.
            helper->FIsActive = LOWORD(wParam) != WA_INACTIVE;
            helper->UpdateShape();
            break;
        case WM_NCDESTROY:
            // The form is going away: unhook now, the line goes with the form.
            RemoveWindowSubclass(hwnd, FormWindowProc, id);
            // Clearing both handles makes the destructor, AlignLine and UpdateShape leave the
            // destroyed windows alone.
            helper->FForm = nullptr;
            helper->FShape = nullptr;
            break;
        default:
            break;
    }
    // Every message, handled above or not, reaches the form's earlier handler unchanged.
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace tarnell
