/*
 * Gives every window class registered here one procedure, StaticProc, which binds the object from
 * lpCreateParams to GWLP_USERDATA at WM_NCCREATE, sends each later message to the virtual
 * HandleMessage, and unbinds at WM_NCDESTROY. CreateOwned moves the object from a unique_ptr to
 * the handle at WM_NCCREATE, and StaticProc deletes it at WM_NCDESTROY. CreateBound leaves the
 * object with its caller, whose destructor destroys the handle. Exceptions from handlers stop in
 * StaticProc and go to ReportUnhandledError.
 */
#include "ui/window_win32.h"

#include <utility>

#include "base/bench_phases_win32.h"

namespace tarnell {

namespace {

TWindow* BoundObject(HWND hwnd) {
    return reinterpret_cast<TWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

TWindow::~TWindow() {
    // For a handle-owned object this runs from StaticProc's delete, after hwnd_ was cleared, so
    // nothing is destroyed twice.
    DestroyHandle();
}

TWindow* TWindow::FromHandle(HWND hwnd) {
    // Only a class whose procedure is ours keeps a TWindow in GWLP_USERDATA; a subclass changes the
    // window's procedure, never the class's.
    if (!hwnd || GetClassLongPtrW(hwnd, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&TWindow::StaticProc))
        return nullptr;
    return BoundObject(hwnd);
}

bool TWindow::CreateBound(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title, int x,
                          int y, int width, int height, HWND parent, HMENU idOrMenu, UINT classStyle,
                          HCURSOR cursor) {
    return CreateWindowBound(className, exStyle, style, title, x, y, width, height, parent, idOrMenu,
                             classStyle, cursor) != nullptr;
}

HWND TWindow::CreateWindowBound(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title,
                                int x, int y, int width, int height, HWND parent, HMENU idOrMenu,
                                UINT classStyle, HCURSOR cursor) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    BenchCostScope classes(BenchCost::WindowClasses);
    // A class is registered once per name; later calls reuse the first registration's style,
    // cursor and icon, whatever they pass.
    if (!GetClassInfoExW(instance, className, &wc)) {
        // Reset, as the failed lookup may have written into wc.
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof(wc);
        wc.style = classStyle;
        wc.lpfnWndProc = &TWindow::StaticProc;
        wc.hInstance = instance;
        wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = nullptr;  // every window paints its own background
        wc.lpszClassName = className;
        // Only a top-level window shows an icon; loading it for every control's class cost start-up time.
        if (!(style & WS_CHILD)) wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (!RegisterClassExW(&wc)) return nullptr;
    }
    BenchCostScope windows(BenchCost::ControlWindows);
    // this travels as lpCreateParams to StaticProc's WM_NCCREATE branch.
    return CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, idOrMenu, instance,
                           this);
}

HWND TWindow::CreateOwned(std::unique_ptr<TWindow> window, const wchar_t* className, DWORD exStyle,
                          DWORD style, const wchar_t* title, int x, int y, int width, int height, HWND parent,
                          HMENU idOrMenu, UINT classStyle) {
    if (!window) return nullptr;
    TWindow* self = window.get();
    // Set before creation because WM_NCCREATE, sent inside CreateWindowExW, reads both.
    self->ownedByHandle_ = true;
    self->creator_ = &window;
    // WM_NCCREATE takes the object out of `window`; nothing of it is touched after that, as a failed
    // creation has deleted it again.
    return self->CreateWindowBound(className, exStyle, style, title, x, y, width, height, parent, idOrMenu,
                                   classStyle, nullptr);
}

void TWindow::DestroyHandle() {
    // hwnd_ is cleared here as well, for the case where DestroyWindow fails.
    if (hwnd_) DestroyWindow(hwnd_);  // WM_NCDESTROY clears hwnd_
    hwnd_ = nullptr;
}

LRESULT TWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefaultProc(msg, wParam, lParam);
}

LRESULT CALLBACK TWindow::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWindow* self = nullptr;
    // Messages that arrive before WM_NCCREATE find no bound object and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = static_cast<TWindow*>(cs->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            // exchange clears creator_, so ownership is handed over once and the caller's
            // unique_ptr no longer deletes the object.
            if (self->creator_) std::exchange(self->creator_, nullptr)->release();  // the handle owns it now
        }
    } else {
        self = BoundObject(hwnd);
    }
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);

    if (msg == WM_NCDESTROY) {
        try {
            self->OnHandleDestroyed();
        } catch (...) {
            ReportUnhandledError(std::current_exception());
        }
        // Unbinding makes FromHandle answer null from here on.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        // A CreateBound object is left to its owner, whose destructor then finds hwnd_ null.
        if (self->ownedByHandle_) delete self;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    try {
        return self->HandleMessage(msg, wParam, lParam);
    } catch (...) {
        ReportUnhandledError(std::current_exception());
        // A handler that throws answers the message with 0.
        return 0;
    }
}

}  // namespace tarnell
