/*
 * Tests MarkupLabel windows on a real top-level window: run widths measured with GDI, painting
 * checked through pixel snapshots, markup error reporting, and the label's font cache. The Fixture
 * makes one window and a -16 Tahoma font. Make creates a vertically centred label, finds its
 * object from the handle, then sets the font before the text. MarkupFontCache is also tested on
 * its own, with a counting font maker passed in and its creations and kept fonts compared.
 */
#include "ui/markup_label_window_win32.h"

#include <doctest/doctest.h>
#include <windows.h>

#include <string>

#include "../support/pixels_win32.h"
#include "ui/gdi_win32.h"

using namespace tarnell;
using test::Snapshot;

namespace {

struct Fixture {
    Fixture() {
        form = test::CreateTopLevel(L"labels", WS_OVERLAPPEDWINDOW, 600, 300);
        font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    }
    // The labels are child windows and go with the form; the font is deleted after them.
    ~Fixture() {
        DestroyWindow(form);
        DeleteObject(font);
    }
    MarkupLabel& Make(const std::u16string& text, int y = 0, int width = 500, int height = 33) {
        MarkupLabelConfig config;
        config.overallVertAlign = TVertAlign::vaCenter;
        HWND hwnd = MarkupLabel::Create(form, 0, y, width, height, config);
        REQUIRE(hwnd);
        MarkupLabel* label = MarkupLabel::FromHandle(hwnd);
        REQUIRE(label);
        label->SetFont(font);
        label->SetText(text);
        return *label;
    }
    // Width of the text in the fixture font, or in its bold form, as GDI measures it; this is the
    // expected width of a run.
    int Measure(const std::wstring& text, bool bold) {
        HFONT f = CreateStyledFont(font, bold ? fsBold : 0);
        HDC dc = GetDC(form);
        HGDIOBJ old = SelectObject(dc, f);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(form, dc);
        DeleteObject(f);
        return size.cx;
    }
    HWND form = nullptr;
    HFONT font = nullptr;
};

// The right-most column holding a pixel that is not the background.
int InkRight(const Snapshot& s, COLORREF background) {
    // Scans columns from the right; gives -1 when every pixel is background.
    for (int x = s.Width() - 1; x >= 0; --x)
        for (int y = 0; y < s.Height(); ++y)
            if (s.Pixel(x, y) != background) return x;
    return -1;
}

}  // namespace

TEST_CASE("words are measured with GDI in the label's font; bold runs measure and paint wider") {
    Fixture f;
    MarkupLabel& plain = f.Make(u"Wide words", 0);
    MarkupLabel& bold = f.Make(u"<B>Wide words</B>", 40);
    REQUIRE(plain.Layout().lines.size() == 1);
    REQUIRE(bold.Layout().lines.size() == 1);
    const auto& plainRuns = plain.Layout().lines[0].runs;
    const auto& boldRuns = bold.Layout().lines[0].runs;
    // Three runs: the two words and the space between them.
    REQUIRE(plainRuns.size() == 3);
    CHECK(plainRuns[0].width == f.Measure(L"Wide", false));
    CHECK(boldRuns[0].width == f.Measure(L"Wide", true));
    CHECK(bold.Layout().lines[0].width > plain.Layout().lines[0].width);

    Snapshot plainShot(plain.Handle()), boldShot(bold.Handle());
    const int plainRight = InkRight(plainShot, RGB(255, 255, 255));
    const int boldRight = InkRight(boldShot, RGB(255, 255, 255));
    CHECK(plainRight > 0);
    CHECK(boldRight > plainRight);
}

TEST_CASE("the tagline paints centred in gray over the label's colour, with no prefix processing") {
    Fixture f;
    // &amp; becomes an ampersand, and the bare & in a&b stays as text rather than marking a
    // prefix.
    MarkupLabel& label = f.Make(u"<C><FC:clGray>Easily &amp; <B>game</B> a&b</FC></C>");
    CHECK(label.Errors().empty());
    REQUIRE(label.Layout().lines.size() == 1);
    const auto& runs = label.Layout().lines[0].runs;
    CHECK(runs.back().text == u"a&b");
    const int width = label.Layout().lines[0].width;
    // Centred both ways: the runs start at half the free width and half the free height.
    CHECK(runs.front().x == HalfRoundedToEven(500 - width));
    CHECK(runs.front().y == HalfRoundedToEven(33 - label.Layout().textHeight));

    label.SetColor(RgbColor(250, 240, 230));
    Snapshot s(label.Handle());
    CHECK(s.Pixel(0, 0) == RGB(250, 240, 230));
    CHECK(s.Pixel(499, 32) == RGB(250, 240, 230));
    const RECT textArea{runs.front().x, 0, runs.front().x + width, 33};
    // clGray paints as RGB 128, 128, 128.
    CHECK(s.Count([](COLORREF c) { return c == RGB(128, 128, 128); }, textArea) > 10);
    // No pixel may be black: all the text is gray.
    CHECK(s.Count([](COLORREF c) { return c == RGB(0, 0, 0); }, RECT{0, 0, 500, 33}) == 0);
}

TEST_CASE("the layout follows the text, the font and the size; malformed markup shows markers") {
    Fixture f;
    MarkupLabel& label = f.Make(u"<FC:nothing>x");
    REQUIRE(label.Errors().size() == 1);
    // The error shows the tag in lower case.
    CHECK(label.Errors()[0].description == u"<fc:nothing> - Invalid parameter");
    label.SetText(u"one two three four five six seven eight nine ten");
    CHECK(label.Errors().empty());
    CHECK(label.Layout().lines.size() == 1);
    // Narrowing the label to 120 pixels wraps the text. No line may be wider than that, or start
    // or end with a space run.
    SetWindowPos(label.Handle(), nullptr, 0, 0, 120, 100, SWP_NOMOVE | SWP_NOZORDER);
    CHECK(label.Layout().lines.size() > 1);
    for (const auto& line : label.Layout().lines) {
        CHECK(line.width <= 120);
        CHECK(line.runs.front().text != u" ");
        CHECK(line.runs.back().text != u" ");
    }

    HFONT big =
        CreateFontW(-30, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    const int before = label.Layout().textHeight;
    SendMessageW(label.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    CHECK(label.Layout().textHeight > before);
    label.SetFont(f.font);
    DeleteObject(big);

    // Empty text paints nothing but the background.
    label.SetText(u"");
    Snapshot s(label.Handle());
    CHECK(s.Count([](COLORREF c) { return c != RGB(255, 255, 255); }, RECT{0, 0, 120, 100}) == 0);
}

namespace {

// Font creation as the system does it, counted, or failing while `g_failFonts` is set.
int g_fontsAsked = 0;
bool g_failFonts = false;
// The font maker given to the cache: counts every request and answers null while g_failFonts is
// set.
HFONT WINAPI CountedFont(const LOGFONTW* lf) {
    ++g_fontsAsked;
    return g_failFonts ? nullptr : CreateFontIndirectW(lf);
}

MarkupFont RunFont(const char16_t* face, int height, TFontStyles style) {
    MarkupFont font;
    font.face = face;
    font.height = height;
    font.style = style;
    return font;
}

}  // namespace

TEST_CASE("a label's fonts are made once and kept; a font that could not be made is asked for again") {
    g_fontsAsked = 0;
    g_failFonts = false;
    MarkupFontCache fonts(&CountedFont);
    // Reset with no base font starts the cache empty.
    fonts.Reset(nullptr);
    const MarkupFont plain = RunFont(u"Tahoma", -16, 0);
    const MarkupFont bold = RunFont(u"Tahoma", -16, fsBold);

    HFONT first = fonts.Get(plain);
    REQUIRE(first);
    CHECK(fonts.Get(plain) == first);
    CHECK(fonts.Get(bold) != first);
    // Two creations: the repeated plain request was served from the cache.
    CHECK(g_fontsAsked == 2);
    LOGFONTW lf{};
    REQUIRE(GetObjectW(first, sizeof lf, &lf) == sizeof lf);
    CHECK(lf.lfHeight == -16);
    CHECK(std::wstring(lf.lfFaceName) == L"Tahoma");

    // A failed creation answers null and is not kept: the next use makes the font.
    const MarkupFont italic = RunFont(u"Tahoma", -16, fsItalic);
    g_failFonts = true;
    CHECK(fonts.Get(italic) == nullptr);
    g_failFonts = false;
    HFONT later = fonts.Get(italic);
    CHECK(later != nullptr);
    // Four requests: plain, bold, the failed italic and the italic again. Only three fonts are
    // kept, since the failure was not stored.
    CHECK(g_fontsAsked == 4);
    CHECK(fonts.Made() == 3);

    // A new base font (or DPI) frees them all; each is made again on its next use.
    fonts.Reset(nullptr);
    // GetObjectType gives 0 for the old handle, so Reset deleted it.
    CHECK(GetObjectType(first) == 0);
    CHECK(fonts.Get(plain) != nullptr);
    CHECK(g_fontsAsked == 5);
}

TEST_CASE("painting and laying out again make no font; a new font makes them again") {
    Fixture f;
    MarkupLabel& label = f.Make(u"<B>Easily</B> game <I>a</I>&b");
    Snapshot first(label.Handle());
    const int made = label.Fonts().Made();
    CHECK(made == 3);  // plain, bold and italic
    Snapshot second(label.Handle());
    label.SetText(u"<B>Easily</B> game again");
    Snapshot third(label.Handle());
    CHECK(label.Fonts().Made() == made);

    HFONT big =
        CreateFontW(-30, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    SendMessageW(label.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    // Only the two fonts the current text uses are made again at the new height.
    CHECK(label.Fonts().Made() == made + 2);  // plain and bold, at the new height
    label.SetFont(f.font);
    DeleteObject(big);
}
