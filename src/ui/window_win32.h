// Win32 glue: the one window base class of the control layer. `this` travels in lpCreateParams and is
// stored at WM_NCCREATE; every message goes through HandleMessage, a switch that calls OnXxx methods;
// the stored pointer is cleared at WM_NCDESTROY. Errors that escape a handler stop at this boundary
// and go to the application's unhandled-error handler.
//
// Two ways to own the object: a control of the component layer owns its window (CreateBound; the window
// ends with the object), and a window class used on its own owns its object (CreateOwned; the object ends
// with the window, after its last message).
#pragma once

#include <windows.h>

#include <memory>

#include "base/error_boundary_win32.h"
#include "base/scoped_win.h"

namespace tarnell {

class TWindow {
  public:
    TWindow() = default;
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const { return hwnd_; }

    // The TWindow behind a window of a class this base registered, or nullptr for any other window.
    static TWindow* FromHandle(HWND hwnd);

  protected:
    // Registers (once) and creates a window of the given class, bound to this object.
    bool CreateBound(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title, int x, int y,
                     int width, int height, HWND parent, HMENU idOrMenu, UINT classStyle = CS_DBLCLKS,
                     HCURSOR cursor = nullptr);
    // The same for a window that owns `window`: from WM_NCCREATE on, the handle holds the object and deletes
    // it after WM_NCDESTROY (also when creation fails after that); before it, `window` is freed here. The
    // handle, or null.
    static HWND CreateOwned(std::unique_ptr<TWindow> window, const wchar_t* className, DWORD exStyle,
                            DWORD style, const wchar_t* title, int x, int y, int width, int height,
                            HWND parent, HMENU idOrMenu, UINT classStyle);
    void DestroyHandle();

    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }

    // The painting messages of a window that draws all of itself with `paint(HDC)`: WM_ERASEBKGND is answered
    // without erasing, WM_PAINT and WM_PRINTCLIENT are drawn alike. True when `msg` was one of them, with its
    // answer in `result`.
    template <typename PaintFn>
    bool HandlePaintMessage(UINT msg, WPARAM wParam, LRESULT& result, PaintFn&& paint) {
        switch (msg) {
            case WM_ERASEBKGND:
                result = 1;
                return true;
            case WM_PAINT:
                paint(ScopedPaint(hwnd_).get());
                result = 0;
                return true;
            case WM_PRINTCLIENT:
                paint(reinterpret_cast<HDC>(wParam));
                result = 0;
                return true;
            default:
                return false;
        }
    }

    // Called right before the handle stops being valid.
    virtual void OnHandleDestroyed() {}

    // The window's handle: set at WM_NCCREATE and cleared at WM_NCDESTROY by this class only.
    HWND hwnd_ = nullptr;

  private:
    HWND CreateWindowBound(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title, int x,
                           int y, int width, int height, HWND parent, HMENU idOrMenu, UINT classStyle,
                           HCURSOR cursor);
    static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool ownedByHandle_ = false;
    std::unique_ptr<TWindow>* creator_ = nullptr;  // holds the object until WM_NCCREATE hands it over
};

}  // namespace tarnell
