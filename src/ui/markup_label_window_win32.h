// The markup label window class ("TarnellMarkupLabel"): lays out its markup text with the markup engine,
// measuring every word with GDI in its own font (GetTextExtentPoint32W), and paints the runs into an
// off-screen bitmap of its size over its background colour, with no prefix processing ("&" stays "&").
// The layout is rebuilt when the text, the font or the size changes; a colour change only repaints.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "theme/color.h"
#include "theme/markup.h"
#include "ui/window_win32.h"

namespace tarnell {

// The GDI fonts of one label's runs, one per face, height and style, made like the label's base font and
// kept until Reset (the base font or the DPI changed) or the cache's end. A font that cannot be made is not
// kept: the next use tries again.
class MarkupFontCache {
  public:
    using FontMaker = HFONT(WINAPI*)(const LOGFONTW*);
    explicit MarkupFontCache(FontMaker make = &CreateFontIndirectW) : make_(make) {}
    ~MarkupFontCache() { Clear(); }
    MarkupFontCache(const MarkupFontCache&) = delete;
    MarkupFontCache& operator=(const MarkupFontCache&) = delete;

    // Frees every font; those made next are like `base` (the GUI font when null).
    void Reset(HFONT base);
    // The font for `font`, made now when it is not kept yet; null when it cannot be made.
    HFONT Get(const MarkupFont& font);
    // How many fonts this cache has made.
    int Made() const { return made_; }

  private:
    struct Key {
        std::u16string face;
        int height;
        TFontStyles style;
        bool operator<(const Key& o) const {
            if (face != o.face) return face < o.face;
            if (height != o.height) return height < o.height;
            return style < o.style;
        }
    };
    void Clear();

    FontMaker make_;
    LOGFONTW base_{};
    std::map<Key, HFONT> fonts_;
    int made_ = 0;
};

struct MarkupLabelConfig {
    std::u16string text;
    TColor color = clWhite;           // background
    TColor fontColor = clWindowText;  // text colour where no tag sets one
    bool autoBreak = true;            // a line break in the text starts a new line
    bool wordWrap = true;             // wrap at the label's width
    THorzAlign lineHorzAlign = THorzAlign::haLeft;
    TVertAlign lineVertAlign = TVertAlign::vaTop;
    THorzAlign overallHorzAlign = THorzAlign::haLeft;
    TVertAlign overallVertAlign = TVertAlign::vaTop;
};

class MarkupLabel : public TWindow {
  public:
    static HWND Create(HWND parent, int x, int y, int width, int height, const MarkupLabelConfig& config,
                       UINT id = 0);
    static MarkupLabel* FromHandle(HWND hwnd);
    static const wchar_t* ClassName();

    // The text as the label keeps it: without a final line break.
    const std::u16string& Text() const { return config_.text; }
    void SetText(const std::u16string& text);
    // Not owned; WM_SETFONT does the same.
    void SetFont(HFONT font);
    HFONT Font() const { return font_; }
    void SetColor(TColor color);
    const MarkupLabelConfig& Config() const { return config_; }

    const MarkupLayout& Layout() const { return layout_; }
    const std::vector<MarkupError>& Errors() const { return layout_.errors; }
    const MarkupFontCache& Fonts() const { return fonts_; }

  private:
    explicit MarkupLabel(const MarkupLabelConfig& config) : config_(config) {
        config_.text = MarkupLabelText(config_.text);
        fonts_.Reset(nullptr);
    }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Rebuild();
    void Paint(HDC dc);
    MarkupFont BaseFont() const;

    MarkupLabelConfig config_;
    HFONT font_ = nullptr;
    MarkupLayout layout_;
    MarkupFontCache fonts_;
};

}  // namespace tarnell
