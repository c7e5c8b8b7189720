// Test support, Win32: pixels as the screen shows them (read back from the screen, whoever painted them),
// as a window's own surface holds them (its DC), and as a window of this process paints its client area
// (through WM_PRINTCLIENT into a memory DC); plain top-level windows on the test display to paint in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "theme/color.h"

namespace tarnell::test {

// The pixels of a rectangle of a DC (in its own coordinates), row by row from the top, as 0x00RRGGBB;
// empty for an empty rectangle.
inline std::vector<uint32_t> DcPixels(HDC source, const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return {};
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    HDC dc = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, w, h, source, r.left, r.top, SRCCOPY);
    SelectObject(dc, old);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    GetDIBits(dc, bitmap, 0, UINT(h), pixels.data(), &bi, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(dc);
    for (uint32_t& p : pixels) p &= 0x00FFFFFF;
    return pixels;
}

// The pixels of a rectangle of the screen, as DcPixels gives them.
inline std::vector<uint32_t> ScreenPixels(const RECT& r) {
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> pixels = DcPixels(screen, r);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The same pixels as colour values ($00BBGGRR).
inline std::vector<TColor> ScreenColors(const RECT& r) {
    std::vector<TColor> colors;
    for (uint32_t p : ScreenPixels(r))
        colors.push_back(RgbColor(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)));
    return colors;
}

// The client-area pixels of `hwnd`, read back from the window's own DC once it and its children have
// painted: what the window drew, whether or not the screen shows it yet (the screen under Wine can lag
// behind a window's surface).
struct Pixels {
    int width = 0, height = 0;
    std::vector<COLORREF> data;
    COLORREF At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

inline Pixels CaptureClient(HWND hwnd) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
    RECT r{};
    GetClientRect(hwnd, &r);
    Pixels pixels;
    pixels.width = r.right;
    pixels.height = r.bottom;
    HDC dc = GetDC(hwnd);
    for (uint32_t p : DcPixels(dc, r))
        pixels.data.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    ReleaseDC(hwnd, dc);
    return pixels;
}

// A top-level window of a plain class of this module (white background, the default procedure, or `proc`
// once created).
inline HWND CreateTopLevel(const wchar_t* title, DWORD style = WS_OVERLAPPEDWINDOW, int width = 400,
                           int height = 300, WNDPROC proc = nullptr) {
    static const wchar_t* kClass = L"TarnellTestTopLevel";
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = kClass;
        RegisterClassExW(&wc);
        registered = true;
    }
    HWND hwnd = CreateWindowExW(0, kClass, title, style, 50, 50, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd && proc) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return hwnd;
}

// The window's client area as painted by WM_PRINTCLIENT (`flags`) onto a background of `under`, kept in a
// memory DC for GetPixel.
class Snapshot {
  public:
    explicit Snapshot(HWND hwnd, COLORREF under = RGB(0, 0, 0), LPARAM flags = PRF_CLIENT) {
        GetClientRect(hwnd, &rc_);
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = rc_.right;
        bi.bmiHeader.biHeight = -rc_.bottom;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bitmap_);
        RECT all = rc_;
        HBRUSH brush = CreateSolidBrush(under);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), flags);
        GdiFlush();
    }
    ~Snapshot() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y); }
    int Width() const { return rc_.right; }
    int Height() const { return rc_.bottom; }
    int Count(const std::function<bool(COLORREF)>& match, RECT area) const {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (match(Pixel(x, y))) ++n;
        return n;
    }

  private:
    RECT rc_{};
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// Each channel within `tolerance` of the other colour's.
inline bool Near(COLORREF a, COLORREF b, int tolerance = 8) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(GetRValue(a), GetRValue(b)) <= tolerance && d(GetGValue(a), GetGValue(b)) <= tolerance &&
           d(GetBValue(a), GetBValue(b)) <= tolerance;
}

}  // namespace tarnell::test
