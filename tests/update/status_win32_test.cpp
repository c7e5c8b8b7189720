// The notice line on a main window under Wine: one bar, the window grows once, bold red centred text,
// a click opens the latest link.
// clang-format off
#include <windows.h>  // before <commctrl.h>
#include <commctrl.h>
// clang-format on
#include <doctest/doctest.h>

#include <algorithm>

#include "base/shell_open_win32.h"
#include "fixture_win32.h"
#include "update/control_hint_win32.h"
#include "update/update_check_win32.h"
#include "update/update_hooks_win32.h"
#include "update/update_status_win32.h"

using namespace tarnell;
using namespace tarnell::test;

namespace {

// The notice line's height in pixels, at every DPI.
constexpr int kLineHeight = 28;

// Creates a fresh visible 420x300 main window with one child button in its client area, so a test
// can tell whether content already on the form moves when the notice line is added.
HWND CreateForm() {
    // The static lambda runs only on the first call, so the class is registered once per process
    // and later tests reuse it; the result of RegisterClassW is not checked.
    static bool once = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = L"UpdateStatusTestForm";
        RegisterClassW(&wc);
        return true;
    }();
    (void)once;
    HWND form = CreateWindowExW(0, L"UpdateStatusTestForm", L"Tarnell",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 420, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Before any notice is shown, this button is the form's only child, which is why the first
    // test can fetch it with GetWindow(form, GW_CHILD).
    CreateWindowExW(0, L"BUTTON", L"Content", WS_CHILD | WS_VISIBLE, 20, 200, 120, 30, form, nullptr,
                    GetModuleHandleW(nullptr), nullptr);
    return form;
}

// Maps a child's screen rectangle into the parent's client coordinates by passing the RECT to
// MapWindowPoints as two POINTs, top-left then bottom-right, which RECT's layout allows.
RECT ClientRectOf(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int Height(const RECT& r) {
    return r.bottom - r.top;
}

// Sends the button-down and button-up messages straight to the bar at client point (30, 10), so
// the click does not depend on focus, the message queue or where the real mouse is.
void Click(HWND bar) {
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 10));
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(30, 10));
}

}  // namespace

TEST_CASE("Two notices: one bar, the window grew once, text and link of the second call") {
    HWND form = CreateForm();
    HWND content = GetWindow(form, GW_CHILD);
    RECT window0{}, client0{};
    GetWindowRect(form, &window0);
    GetClientRect(form, &client0);
    const RECT content0 = ClientRectOf(form, content);
    CHECK_FALSE(FindUpdateStatusBar(form));

    // The second call must reuse the first bar and replace its text and link, not stack a second
    // line or grow the window again.
    ShowUpdateStatus(form, u"Update available", u"https://news.example/first");
    ShowUpdateStatus(form, u"Update möglich", u"https://news.example/second");

    int bars = 0;
    // Counts the form's children whose class is the common-controls status bar; if the repeated
    // call had made a second bar, this would reach 2.
    for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, 64);
        bars += lstrcmpiW(cls, STATUSCLASSNAMEW) == 0;
    }
    CHECK(bars == 1);
    HWND bar = FindUpdateStatusBar(form);
    REQUIRE(bar);
    RECT window1{}, client1{};
    GetWindowRect(form, &window1);
    GetClientRect(form, &client1);
    // The window grows only downwards: its top-left stays fixed, and both its outer height and its
    // client bottom rise by exactly one line height.
    CHECK(Height(window1) == Height(window0) + kLineHeight);
    CHECK(client1.bottom == client0.bottom + kLineHeight);
    CHECK(window1.left == window0.left);
    CHECK(window1.top == window0.top);
    const RECT barRect = ClientRectOf(form, bar);
    // The bar fills the former bottom edge across the full client width, e.g. a client bottom of
    // 270 gives a bar from 270 to 298, so the button keeps the same rectangle.
    CHECK(barRect.top == client0.bottom);
    CHECK(Height(barRect) == kLineHeight);
    CHECK(barRect.left == 0);
    CHECK(barRect.right == client1.right);
    const RECT content1 = ClientRectOf(form, content);
    CHECK(EqualRect(&content0, &content1));

    CHECK(UpdateStatusText(bar) == u"Update möglich");
    CHECK(GetControlHint(bar) == u"https://news.example/second");

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)), sizeof font, &font);
    CHECK(font.lfWeight >= FW_BOLD);

    std::vector<std::u16string> opened;
    // The hook records targets instead of launching them; clearing it with an empty function
    // afterwards stops later tests from writing into this test's local vector.
    SetShellOpenHook([&](const std::u16string& target) { opened.push_back(target); });
    Click(bar);
    SetShellOpenHook({});
    CHECK(opened == std::vector<std::u16string>{u"https://news.example/second"});

    SaveWindowShot(form, ShotFolder(), "notice_line");
    DestroyWindow(form);
}

TEST_CASE("The notice is drawn in red, centred in the bar") {
    HWND form = CreateForm();
    ShowUpdateStatus(form, u"Update available", u"https://news.example/");
    HWND bar = FindUpdateStatusBar(form);
    REQUIRE(bar);
    const Pixels pixels = CaptureClient(bar);
    // The bounding box starts inverted (left at width, right at -1), so the first red pixel sets
    // all four edges; face counts only exact matches with the system button-face colour.
    int left = pixels.width, right = -1, top = pixels.height, bottom = -1, red = 0, face = 0;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const COLORREF c = pixels.At(x, y);
            if (c == RGB(255, 0, 0)) {
                ++red;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            } else if (c == GetSysColor(COLOR_BTNFACE)) {
                ++face;
            }
        }
    }
    // Requiring red pixels first keeps a missing text from reaching the centring checks with the
    // inverted box still in place.
    REQUIRE(red > 20);
    // The box is centred when (left + right) / 2 equals width / 2, so the sum is compared with the
    // width; a slack of 4 in the sum allows 2 pixels in the midpoint, e.g. width 420 with text
    // from 170 to 250 gives exactly 420.
    CHECK(std::abs((left + right) - pixels.width) <= 4);
    CHECK(std::abs((top + bottom) - pixels.height) <= 4);
    CHECK(face > pixels.width * pixels.height / 2);  // the panel is filled with the bar's own colour
    DestroyWindow(form);
}

TEST_CASE("A notice link that is no web link is never opened, and no window means no notice") {
    HWND form = CreateForm();
    // The link is a file URL pointing at a local program; clicking the bar must not let it reach
    // the shell hook.
    ShowUpdateStatus(form, u"Update available", u"file:///C:/Windows/System32/calc.exe");
    std::vector<std::u16string> opened;
    SetShellOpenHook([&](const std::u16string& target) { opened.push_back(target); });
    Click(FindUpdateStatusBar(form));
    SetShellOpenHook({});
    CHECK(opened.empty());
    DestroyWindow(form);

    // A null window is the second case; the test only requires that this call returns without
    // crashing.
    ShowUpdateStatus(nullptr, u"Update available",
                     u"https://news.example/");  // nothing happens, nothing fails
}

TEST_CASE("ShellOpen hands only absolute web links to the shell") {
    std::vector<std::u16string> opened;
    SetShellOpenHook([&](const std::u16string& target) { opened.push_back(target); });
    // The targets mix https, a drive path, a UNC path, a file URL, http with a query, mailto and
    // an empty string; only the two http(s) entries may reach the hook, and in this order.
    for (const char16_t* target : {u"https://a.example/", u"C:\\Windows\\notepad.exe", u"\\\\server\\share",
                                   u"file:///C:/x", u"http://b.example/x?y=1", u"mailto:a@b", u""})
        ShellOpen(target);
    SetShellOpenHook({});
    CHECK(opened == std::vector<std::u16string>{u"https://a.example/", u"http://b.example/x?y=1"});
}

namespace {

// A main window that takes the rectangle a DPI change suggests, as the program's window does.
LRESULT CALLBACK DpiAwareFormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // lp points to the system's suggested window rectangle in screen coordinates, and it is
    // applied unchanged.
    if (msg == 0x02E0 /* WM_DPICHANGED */) {
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Sends the DPI change from `from` to `to` with the rectangle the system suggests: the window scaled.
void ChangeDpi(HWND form, int from, int to) {
    RECT r{};
    GetWindowRect(form, &r);
    // Keeps the top-left corner and scales the width and height by to/from with MulDiv, e.g. a
    // window 300 tall going from 96 to 144 becomes 450.
    RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, to, from),
                   r.top + MulDiv(r.bottom - r.top, to, from)};
    // wParam carries the new DPI in both its low and high words, since the X and Y DPIs are equal
    // here.
    SendMessageW(form, 0x02E0, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

TEST_CASE("The notice line grows the window by its height once, in every window state and across DPIs") {
    // A separate class is needed so its window procedure handles the DPI message; as in
    // CreateForm, it is registered only once.
    static bool once = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DpiAwareFormProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"UpdateStatusDpiForm";
        RegisterClassW(&wc);
        return true;
    }();
    (void)once;
    struct Case {
        const char* what;
        bool minimised;
        int from, to;  // a DPI change after the line is shown; 0 for none
    };
    const Case cases[] = {
        {"normal", false, 0, 0},
        {"minimised, then restored", true, 0, 0},
        {"96 to 144", false, 96, 144},
        {"144 to 96", false, 144, 96},
    };
    for (const Case& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        HWND form = CreateWindowExW(0, L"UpdateStatusDpiForm", L"Tarnell",
                                    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                                    100, 100, 420, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        REQUIRE(form);
        RECT window0{};
        GetWindowRect(form, &window0);
        // Showing the line while minimised checks that the growth is applied to the restored size,
        // and only once, after SW_RESTORE.
        if (c.minimised) ShowWindow(form, SW_MINIMIZE);
        ShowUpdateStatus(form, u"Update available", u"https://news.example/n");
        if (c.minimised) ShowWindow(form, SW_RESTORE);
        // Without the line, the window would now be this tall: the same, or scaled by the DPI change.
        int expected = Height(window0);
        // For 144 to 96, the window first rises from 96 to 144 with the line already shown, so the
        // shrink starts from a scaled window; expected follows the same MulDiv rounding, e.g. 300
        // to 450 and back to 300.
        if (c.from && c.from != 96) {
            // The window reaches the higher DPI with the line already on it, then comes back.
            ChangeDpi(form, 96, c.from);
            expected = MulDiv(expected, c.from, 96);
        }
        if (c.from) {
            ChangeDpi(form, c.from, c.to);
            expected = MulDiv(expected, c.to, c.from);
        }
        RECT window{}, client{};
        GetWindowRect(form, &window);
        GetClientRect(form, &client);
        // Only the window's own height scales, and the line adds a fixed kLineHeight at every DPI,
        // e.g. 96 to 144 expects 450 + 28 = 478.
        CHECK(Height(window) == expected + kLineHeight);
        HWND bar = FindUpdateStatusBar(form);
        REQUIRE(bar);
        const RECT barRect = ClientRectOf(form, bar);
        CHECK(Height(barRect) == kLineHeight);
        // After every resize, the bar must still sit flush with the bottom of the client area.
        CHECK(barRect.bottom == client.bottom);
        DestroyWindow(form);
    }
}
