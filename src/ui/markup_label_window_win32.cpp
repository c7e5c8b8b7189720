/*
 * A window that lays out marked-up text and paints it. MarkupLabel keeps its configuration, a base
 * font set by WM_SETFONT, and a MarkupFontCache of variants built from that font's LOGFONT by
 * face, height and style. Rebuild measures text with GdiMeasurer through the cache, stores the
 * resulting lines and runs, and invalidates. It runs on create, resize, new text, new font and DPI
 * change. Paint draws each run at its laid-out position into an off-screen buffer. It uses the
 * same cache, so the text is drawn in the fonts it was measured with.
 */
#include "ui/markup_label_window_win32.h"

#include "base/bench_phases_win32.h"
#include "base/error_boundary_win32.h"
#include "base/offscreen_win32.h"
#include "base/wide.h"
#include "ui/gdi_win32.h"
#include "ui/system_colors_win32.h"

namespace tarnell {

namespace {

constexpr wchar_t kClassName[] = L"TarnellMarkupLabel";

TFontStyles StylesOf(const LOGFONTW& lf) {
    TFontStyles style = 0;
    // Weights from FW_SEMIBOLD up count as bold; for example, a weight-600 base font gives bold
    // variants.
    if (lf.lfWeight >= FW_SEMIBOLD) style |= fsBold;
    if (lf.lfItalic) style |= fsItalic;
    if (lf.lfUnderline) style |= fsUnderline;
    if (lf.lfStrikeOut) style |= fsStrikeOut;
    return style;
}

class GdiMeasurer final : public TextMeasurer {
  public:
    GdiMeasurer(HDC dc, MarkupFontCache& fonts) : dc_(dc), fonts_(fonts) {}
    TextSize Measure(std::u16string_view text, const MarkupFont& font) override {
        // Without its font a word is measured in the one selected.
        HFONT made = fonts_.Get(font);
        // When no font was made, old stays null and nothing is restored.
        HGDIOBJ old = made ? SelectObject(dc_, made) : nullptr;
        SIZE size{};
        const std::wstring wide = ToWide(text);
        GetTextExtentPoint32W(dc_, wide.c_str(), int(wide.size()), &size);
        if (old) SelectObject(dc_, old);
        return {int(size.cx), int(size.cy)};
    }

  private:
    HDC dc_;
    MarkupFontCache& fonts_;
};

}  // namespace

void MarkupFontCache::Reset(HFONT base) {
    // Every cached variant came from the old base, so all are freed before the new base is read.
    Clear();
    base_ = FontInfo(base);
}

void MarkupFontCache::Clear() {
    for (auto& entry : fonts_) DeleteObject(entry.second);
    fonts_.clear();
}

HFONT MarkupFontCache::Get(const MarkupFont& font) {
    // Colour is not part of the key, so runs that differ only in colour share one font.
    Key key{font.face, font.height, font.style};
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    LOGFONTW lf = base_;
    const std::wstring face = ToWide(font.face);
    // A face name too long for LF_FACESIZE is cut short and still ends with a terminator.
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    lf.lfHeight = font.height;
    lf.lfWeight = (font.style & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (font.style & fsItalic) ? TRUE : FALSE;
    lf.lfUnderline = (font.style & fsUnderline) ? TRUE : FALSE;
    lf.lfStrikeOut = (font.style & fsStrikeOut) ? TRUE : FALSE;
    BenchCostScope fonts(BenchCost::Fonts);
    HFONT made = make_(&lf);
    // A failed creation is not cached, so the next Get for the same key tries again.
    if (!made) return nullptr;
    ++made_;
    fonts_.emplace(std::move(key), made);
    return made;
}

const wchar_t* MarkupLabel::ClassName() {
    return kClassName;
}

HWND MarkupLabel::Create(HWND parent, int x, int y, int width, int height, const MarkupLabelConfig& config,
                         UINT id) {
    return Guarded<HWND>(nullptr, [&] {
        return CreateOwned(std::unique_ptr<MarkupLabel>(new MarkupLabel(config)), kClassName, 0,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, L"", x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), 0);
    });
}

MarkupLabel* MarkupLabel::FromHandle(HWND hwnd) {
    return dynamic_cast<MarkupLabel*>(TWindow::FromHandle(hwnd));
}

LRESULT MarkupLabel::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    // Painting messages go to the shared helper first; only the rest reach the switch.
    if (HandlePaintMessage(msg, wParam, painted, [this](HDC dc) { Paint(dc); })) return painted;
    switch (msg) {
        case WM_CREATE:
            Rebuild();
            return 0;
        case WM_SIZE:
            Rebuild();
            return 0;
        case WM_SETFONT:
            SetFont(reinterpret_cast<HFONT>(wParam));
            return 0;
        case WM_DPICHANGED_AFTERPARENT:
            // The variants are dropped and rebuilt from font_, and the text is measured again.
            fonts_.Reset(font_);
            Rebuild();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_NCHITTEST:
            // Mouse input passes through to the window underneath, so the label never receives
            // clicks.
            return HTTRANSPARENT;
        default:
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

void MarkupLabel::SetText(const std::u16string& text) {
    config_.text = MarkupLabelText(text);
    Rebuild();
}

void MarkupLabel::SetFont(HFONT font) {
    font_ = font;
    // A new base font clears every variant before the layout is rebuilt with it.
    fonts_.Reset(font_);
    Rebuild();
}

void MarkupLabel::SetColor(TColor color) {
    config_.color = color;
    // Colour does not change the layout, so a repaint is enough.
    InvalidateRect(hwnd_, nullptr, FALSE);
}

MarkupFont MarkupLabel::BaseFont() const {
    const LOGFONTW lf = FontInfo(font_);
    MarkupFont font;
    font.face = FromWide(lf.lfFaceName);
    font.height = lf.lfHeight;
    font.style = StylesOf(lf);
    font.color = config_.fontColor;
    return font;
}

void MarkupLabel::Rebuild() {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    MarkupOptions options;
    // The client rectangle starts at 0,0, so right and bottom are its width and height.
    options.width = rc.right;
    options.height = rc.bottom;
    options.autoBreak = config_.autoBreak;
    options.wordWrap = config_.wordWrap;
    options.lineHorzAlign = config_.lineHorzAlign;
    options.lineVertAlign = config_.lineVertAlign;
    options.overallHorzAlign = config_.overallHorzAlign;
    options.overallVertAlign = config_.overallVertAlign;

    {
        // The window DC is released when this block ends, before the invalidate.
        ScopedWindowDc dc(hwnd_);
        GdiMeasurer measurer(dc.get(), fonts_);
        layout_ = LayoutMarkup(config_.text, BaseFont(), options, measurer);
    }
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void MarkupLabel::Paint(HDC target) {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    // A window with no area paints nothing, and no buffer is made.
    if (rc.right <= 0 || rc.bottom <= 0) return;
    OffscreenBuffer buffer(target, rc);
    if (!buffer) return;
    HDC dc = buffer.Dc();

    // In high contrast the system's colours replace the label's and every tag's colour.
    const TUiPalette palette = CurrentUiPalette();
    {
        ScopedBrush background(
            CreateSolidBrush(ToColorRef(palette.highContrast ? palette.window : config_.color)));
        // The brush is freed when this block ends, before any text is drawn.
        FillRect(dc, &rc, background.get());
    }

    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = nullptr;
    for (const auto& line : layout_.lines) {
        for (const auto& run : line.runs) {
            // A run whose font cannot be made is drawn in the font selected before it.
            if (HFONT font = fonts_.Get(run.font)) {
                HGDIOBJ previous = SelectObject(dc, font);
                // Only the first font swapped out is the DC's own, and it is put back after the
                // loop.
                if (!oldFont) oldFont = previous;
            }
            SetTextColor(dc, ToColorRef(palette.highContrast ? palette.windowText : run.font.color));
            const std::wstring text = ToWide(run.text);
            TextOutW(dc, run.x, run.y, text.c_str(), int(text.size()));
        }
    }
    if (oldFont) SelectObject(dc, oldFont);

    // The finished image is copied to the target in one step, so a half-drawn label is never
    // shown.
    buffer.Present();
}

}  // namespace tarnell
