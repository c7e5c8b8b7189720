// The one window base: the object behind a handle is found only for windows of its own classes, a window
// that owns its object frees it exactly once whichever way its creation ends, and a bound object ends its
// window.
#include <doctest/doctest.h>
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "ui/window_win32.h"

using namespace tarnell;

namespace {

int g_alive = 0;
int g_freed = 0;

// A window object that counts itself, and can refuse its creation at WM_NCCREATE or WM_CREATE.
class Probe : public TWindow {
  public:
    enum class Refuse { None, AtNcCreate, AtCreate };

    explicit Probe(Refuse refuse = Refuse::None) : refuse_(refuse) { ++g_alive; }
    ~Probe() override {
        --g_alive;
        ++g_freed;
    }

    static HWND MakeOwned(HWND parent, Refuse refuse = Refuse::None) {
        return CreateOwned(std::make_unique<Probe>(refuse), L"TarnellWindowTestProbe", 0, WS_CHILD, L"", 0, 0,
                           10, 10, parent, nullptr, 0);
    }
    bool MakeBound(HWND parent) {
        return CreateBound(L"TarnellWindowTestProbe", 0, WS_CHILD, L"", 0, 0, 10, 10, parent, nullptr, 0);
    }

  private:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_NCCREATE && refuse_ == Refuse::AtNcCreate) return FALSE;
        if (msg == WM_CREATE && refuse_ == Refuse::AtCreate) return -1;
        return DefaultProc(msg, wParam, lParam);
    }

    Refuse refuse_;
};

// A plain window to hold the probes, and a class of someone else's that keeps a value in GWLP_USERDATA.
HWND MakeParent() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnellWindowTestPlain";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

LRESULT CALLBACK PassOn(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

TEST_CASE("a window that owns its object frees it once, however its creation ends") {
    HWND parent = MakeParent();
    REQUIRE(parent);

    struct Case {
        const char* name;
        Probe::Refuse refuse;
        HWND parent;
        bool made;
    };
    const Case cases[] = {
        {"made, then destroyed", Probe::Refuse::None, parent, true},
        {"refused at WM_NCCREATE", Probe::Refuse::AtNcCreate, parent, false},
        {"refused at WM_CREATE (after the handle took the object)", Probe::Refuse::AtCreate, parent, false},
        {"no window at all (the parent is not a window)", Probe::Refuse::None, reinterpret_cast<HWND>(1),
         false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        g_alive = g_freed = 0;
        HWND hwnd = Probe::MakeOwned(c.parent, c.refuse);
        CHECK((hwnd != nullptr) == c.made);
        if (hwnd) {
            CHECK(g_alive == 1);
            CHECK(dynamic_cast<Probe*>(TWindow::FromHandle(hwnd)) != nullptr);
            DestroyWindow(hwnd);
        }
        CHECK(g_alive == 0);
        CHECK(g_freed == 1);
    }
    DestroyWindow(parent);
}

TEST_CASE("an object that owns its window ends it; the window's end leaves the object") {
    HWND parent = MakeParent();
    REQUIRE(parent);
    g_alive = g_freed = 0;
    HWND hwnd = nullptr;
    {
        Probe probe;
        REQUIRE(probe.MakeBound(parent));
        hwnd = probe.Handle();
        CHECK(TWindow::FromHandle(hwnd) == &probe);
    }
    CHECK_FALSE(IsWindow(hwnd));
    CHECK(g_freed == 1);

    Probe probe;
    REQUIRE(probe.MakeBound(parent));
    DestroyWindow(probe.Handle());
    CHECK(probe.Handle() == nullptr);
    CHECK(g_alive == 1);  // still ours to free
    DestroyWindow(parent);
}

TEST_CASE("the object behind a handle: only for windows of the base's classes, subclassed or not") {
    HWND parent = MakeParent();
    REQUIRE(parent);
    g_alive = g_freed = 0;
    // Someone else's window with a value where ours keep the object.
    SetWindowLongPtrW(parent, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&g_alive));
    CHECK(TWindow::FromHandle(parent) == nullptr);
    CHECK(TWindow::FromHandle(nullptr) == nullptr);

    HWND hwnd = Probe::MakeOwned(parent);
    REQUIRE(hwnd);
    TWindow* before = TWindow::FromHandle(hwnd);
    CHECK(before != nullptr);
    REQUIRE(SetWindowSubclass(hwnd, PassOn, 1, 0));
    CHECK(TWindow::FromHandle(hwnd) == before);
    RemoveWindowSubclass(hwnd, PassOn, 1);
    DestroyWindow(parent);  // takes the probe with it
    CHECK(g_alive == 0);
}
