/*
 * Builds and runs the modal update prompt. UpdateDialog fills a PromptState from the service
 * answer (message, the link's host, the extra band, offset, main window and title) and runs a
 * dialog from an empty in-memory template. At WM_INITDIALOG, PromptProcBody keeps the state
 * pointer in DWLP_USER, and LayOut creates and places every control scaled to the window's DPI.
 * Later messages paint the icon, colour the controls, open the note link and, on Yes, No or
 * Cancel, record the hold box before ending the dialog. Once the loop returns, a ticked box sends
 * HoldRequest, and only Yes counts as accepted.
 */
#include "update/update_dialog_win32.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "base/application_title.h"
#include "base/dpi_win32.h"
#include "base/error_boundary_win32.h"
#include "base/runtime_functions_win32.h"
#include "base/scoped_win.h"
#include "base/shell_open_win32.h"
#include "base/wide.h"
#include "translate/translation.h"
#include "update/control_hint_win32.h"
#include "update/dialog_layout.h"
#include "update/service_check.h"
#include "update/update_check_win32.h"
#include "update/update_hooks_win32.h"
#include "update/update_texts.h"

namespace tarnell {

namespace {

// White is the dialog's and the controls' background, grey fills the band's separator line, and
// blue is the note label's text.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLineGrey = RGB(0xCC, 0xCC, 0xCC);
constexpr COLORREF kLinkBlue = RGB(0, 0, 255);

// Sizes of the message box itself at 96 DPI.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kMaxTextWidth = 400;
constexpr int kTextToButtons = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kCheckBoxHeight = 17;

#if defined(TARNELL_TEST_HOOKS)
constexpr UINT kPromptShown = WM_APP + 0x51;  // posted to the prompt once it is laid out; no parameters
// Guards g_dialogHook against SetUpdateDialogHook running on another thread while the prompt
// copies it.
std::mutex g_hookLock;
std::function<void(HWND)> g_dialogHook;
#endif

// Lives on UpdateDialog's stack for the whole modal loop, and PromptProc reaches it through
// DWLP_USER. Fonts and brushes are freed only when UpdateDialog returns, which is after the dialog
// and its controls are gone.
struct PromptState {
    std::u16string body;
    std::u16string title;
    UpdateInfo info;
    int offset = 0;
    HWND mainWindow = nullptr;
    bool holdTicked = false;
    ScopedFont font;
    ScopedFont linkFont;
    ScopedBrush white;
    ScopedBrush grey;
    HICON icon = nullptr;  // made for its size, or the system's shared one
    RECT iconRect{};

    // Only an icon made by LoadIconWithScaleDown is destroyed; the shared IDI_WARNING handle from
    // LoadIconW must not be.
    ~PromptState() {
        if (icon && icon != LoadIconW(nullptr, IDI_WARNING)) DestroyIcon(icon);
    }
};

// Caller owns the returned font; nullptr when the system message font cannot be read.
HFONT MessageFont(int dpi, bool underline) {
    LOGFONTW font{};
    if (!SystemFontForDpi(SystemFont::Message, dpi, font)) return nullptr;
    font.lfUnderline = underline ? TRUE : FALSE;
    return CreateFontIndirectW(&font);
}

// The system's warning icon drawn sharp at `size` pixels where comctl32 can scale it down, else the
// classic 32-pixel one (DrawIconEx stretches it).
HICON WarningIcon(int size) {
    using ScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    // Null where the running system lacks the function, which leads to the fallback below.
    const auto scaleDown = RuntimeFunction<ScaleDownFn>(RuntimeFn::LoadIconWithScaleDown);
    HICON icon = nullptr;
    if (scaleDown && SUCCEEDED(scaleDown(nullptr, IDI_WARNING, size, size, &icon)) && icon) return icon;
    return LoadIconW(nullptr, IDI_WARNING);
}

// The text's extent in `font`, wrapped at `maxWidth` when it is positive.
SIZE MeasureText(HWND hwnd, HFONT font, const std::wstring& text, int maxWidth) {
    ScopedWindowDc dc(hwnd);
    ScopedSelect select(dc.get(), font);
    // Without wrapping, 0x7FFF is wide enough that DT_CALCRECT measures one line; with wrapping,
    // the width is the limit, e.g. 600 px for kMaxTextWidth at 150%.
    RECT r{0, 0, maxWidth > 0 ? maxWidth : 0x7FFF, 0};
    UINT flags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    flags |= maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r, flags);
    return {r.right - r.left, r.bottom - r.top};
}

// The body's paragraphs are separated by lone carriage returns; a static control breaks lines at CR LF.
std::wstring DisplayText(const std::u16string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(static_cast<wchar_t>(text[i]));
        if (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')) out.push_back(L'\n');
    }
    return out;
}

// Loads the first icon group in the executable at small-icon size, shared so it is never
// destroyed; otherwise the system's application icon.
HICON ApplicationIcon() {
    HMODULE module = GetModuleHandleW(nullptr);
    LPWSTR first = nullptr;
    EnumResourceNamesW(
        module, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
            *reinterpret_cast<LPWSTR*>(param) = name;
            // FALSE stops the enumeration after the first name.
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&first));
    HICON icon = nullptr;
    if (first) {
        icon = static_cast<HICON>(LoadImageW(module, first, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    }
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

// Created at zero size; Place sizes the control once the layout is known. The font is set without
// a redraw.
HWND AddControl(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id, HFONT font) {
    HWND control = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void Place(HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives only the buttons with IDYES and IDNO the translated captions; returning TRUE keeps the
// enumeration going over every child.
BOOL CALLBACK RecaptionButton(HWND child, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (lstrcmpiW(cls, L"Button") != 0) return TRUE;
    const int id = GetDlgCtrlID(child);
    if (id == IDYES) SetWindowTextW(child, W(GetUpdateText(TUpdateTextKind::utYes)));
    if (id == IDNO) SetWindowTextW(child, W(GetUpdateText(TUpdateTextKind::utNo)));
    return TRUE;
}

void LayOut(HWND dialog, PromptState& state) {
    // Every size below is scaled by the window's own DPI, and the fonts and brushes made here are
    // owned by the state.
    const int percent = ScalePercentForDpi(WindowDpi(dialog));
    auto scale = [percent](int v) { return ScaleByPercent(v, percent); };
    state.font.reset(MessageFont(WindowDpi(dialog), false));
    state.white.reset(CreateSolidBrush(kWhite));
    state.grey.reset(CreateSolidBrush(kLineGrey));

    // The message box: warning icon, body, Yes (default) and No.
    const std::wstring body = DisplayText(state.body);
    const SIZE text = MeasureText(dialog, state.font.get(), body, scale(kMaxTextWidth));
    const int margin = scale(kMargin), iconSize = scale(kIconSize);
    const int textLeft = margin + iconSize + scale(kIconGap);
    // The buttons go below whichever is taller, the icon or the text.
    const int contentHeight = std::max<int>(iconSize, text.cy);
    HWND label = AddControl(dialog, L"STATIC", body, SS_LEFT | SS_NOPREFIX, kPromptTextId, state.font.get());
    Place(label, textLeft, margin, text.cx, text.cy);
    state.icon = WarningIcon(iconSize);
    state.iconRect = {margin, margin, margin + iconSize, margin + iconSize};

    HWND yes = AddControl(dialog, L"BUTTON", L"&Yes", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDYES,
                          state.font.get());
    HWND no = AddControl(dialog, L"BUTTON", L"&No", BS_PUSHBUTTON | WS_TABSTOP, IDNO, state.font.get());
    // Must run after both buttons exist, so that both get their translated captions.
    EnumChildWindows(dialog, RecaptionButton, 0);
    int buttonWidth = scale(kButtonWidth);
    for (auto kind : {TUpdateTextKind::utYes, TUpdateTextKind::utNo}) {
        const std::u16string caption = GetUpdateText(kind);
        const SIZE size =
            MeasureText(dialog, state.font.get(), std::wstring(caption.begin(), caption.end()), 0);
        // Both buttons share one width: at least the scaled 75 px, or the widest caption plus 16
        // px, e.g. a 70 px caption at 100% gives 86.
        buttonWidth = std::max<int>(buttonWidth, size.cx + scale(16));
    }
    const int buttonHeight = scale(kButtonHeight), gap = scale(kButtonGap);
    const int buttonsWidth = 2 * buttonWidth + gap;
    // The client width is the wider of the icon-and-text row and the button row, each with its
    // margins.
    const int clientWidth = std::max<int>(textLeft + text.cx + margin, buttonsWidth + 2 * margin);
    // Outer size from the client size and the frame the window really has.
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // Only the difference between window and client rectangles is used, so the template's own size
    // does not matter.
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);

    // The extra band's line is placed from the outer height, frame included: scale(76 - offset) above
    // the bottom after growing by scale(40 - offset). The margin below the buttons leaves room for it,
    // so that with a thin frame the line still lies below the buttons' row and its gap.
    const int lineAboveOldBottom =
        ScaleByPercent(76 - state.offset, percent) - ScaleByPercent(40 - state.offset, percent) - frameHeight;
    // Worked at 100% with offset 0: a 39 px frame gives 76 − 40 − 39 = −3, so the margin stays 12;
    // a 20 px frame gives 16 + 8 = 24.
    const int bottomMargin = std::max<int>(margin, lineAboveOldBottom + gap);
    const int buttonsTop = margin + contentHeight + scale(kTextToButtons);
    const int clientHeight = buttonsTop + buttonHeight + bottomMargin;
    // The button pair is centred in the client width.
    const int buttonsLeft = (clientWidth - buttonsWidth) / 2;
    Place(yes, buttonsLeft, buttonsTop, buttonWidth, buttonHeight);
    Place(no, buttonsLeft + buttonWidth + gap, buttonsTop, buttonWidth, buttonHeight);

    const int outerWidth = clientWidth + frameWidth;
    int outerHeight = clientHeight + frameHeight;

    SetWindowTextW(dialog, W(state.title));

    // The band appears only when the answer names a style; a style other than "hold" or "note"
    // gets the grey line and no control.
    if (!state.info.style.empty()) {
        const ExtraBandLayout band = LayOutExtraBand(outerWidth, outerHeight, state.offset, percent);
        outerHeight = band.outerHeight;
        // Empty static whose grey comes from the WM_CTLCOLORSTATIC branch for kPromptLineId.
        HWND line = AddControl(dialog, L"STATIC", L"", SS_LEFT, kPromptLineId, state.font.get());
        Place(line, band.lineLeft, band.lineTop, band.lineWidth, band.lineHeight);
        const std::wstring caption = ToWide(state.info.text);
        if (state.info.style == u"hold") {
            HWND check = AddControl(dialog, L"BUTTON", caption, BS_AUTOCHECKBOX | WS_TABSTOP,
                                    kPromptHoldCheckId, state.font.get());
            // Within the client area, with the left margin on the right too (the band's width is the outer
            // width, frame included, which ran past the dialog's edge).
            const int width = std::min(band.controlWidth, clientWidth - 2 * band.controlLeft);
            Place(check, band.controlLeft, band.controlTop, width, scale(kCheckBoxHeight));
        } else if (state.info.style == u"note") {
            // The underlined font is kept in the state so it outlives the label using it.
            state.linkFont.reset(MessageFont(WindowDpi(dialog), true));
            HWND link = AddControl(dialog, L"STATIC", caption, SS_LEFT | SS_NOPREFIX | SS_NOTIFY,
                                   kPromptNoteLabelId, state.linkFont.get());
            const SIZE size = MeasureText(dialog, state.linkFont.get(), caption, 0);
            Place(link, band.controlLeft, band.controlTop, size.cx, size.cy);
            // The URL stored here is what OpenURL reads back when the label is clicked.
            SetControlHint(link, state.info.url);
        }
    }

    HWND after = nullptr;
    UINT flags = SWP_NOACTIVATE;
    if (IsStayOnTop(state.info)) {
        after = HWND_TOPMOST;
        // The prompt drops its owner, so it becomes unowned and shows on the taskbar with the
        // application icon.
        if (!state.mainWindow || !IsWindowVisible(state.mainWindow)) {
            // No main window on the taskbar: the prompt gets its own entry there.
            SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ApplicationIcon()));
            SetWindowLongPtrW(dialog, GWLP_HWNDPARENT, 0);
        }
    } else {
        // Without stay-on-top the null insert-after is ignored and the z-order stays.
        flags |= SWP_NOZORDER;
    }
    // Centred on the primary screen by the final outer size.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
    SetWindowPos(dialog, after, x, y, outerWidth, outerHeight, flags);
    // Yes is the dialog's default: Enter from anywhere but the No button answers Yes.
    SendMessageW(dialog, DM_SETDEFID, IDYES, 0);
    SetFocus(yes);
}

INT_PTR PromptProcBody(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    // Null for messages that come before WM_INITDIALOG stores the pointer, hence the null checks
    // below.
    auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            // The state is taken from lp here, since the value read above was still unset.
            LayOut(dialog, *reinterpret_cast<PromptState*>(lp));
#if defined(TARNELL_TEST_HOOKS)
            PostMessageW(dialog, kPromptShown, 0, 0);
#endif
            return FALSE;  // focus is on Yes already
#if defined(TARNELL_TEST_HOOKS)
        case kPromptShown: {
            std::function<void(HWND)> hook;
            {
                std::lock_guard<std::mutex> lock(g_hookLock);
                // Copied under the lock and called outside it, so the hook may itself call
                // SetUpdateDialogHook without deadlocking.
                hook = g_dialogHook;
            }
            if (hook) hook(dialog);
            return TRUE;
        }
#endif
        case WM_CTLCOLORDLG:
            // The returned brush paints the dialog's background.
            return state ? reinterpret_cast<INT_PTR>(state->white.get()) : FALSE;
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC: {
            if (!state) return FALSE;
            HDC dc = reinterpret_cast<HDC>(wp);
            // The separator line gets grey, the note label blue text on white, and every other
            // static and button white.
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
            if (id == kPromptLineId) {
                SetBkColor(dc, kLineGrey);
                return reinterpret_cast<INT_PTR>(state->grey.get());
            }
            if (id == kPromptNoteLabelId) SetTextColor(dc, kLinkBlue);
            SetBkColor(dc, kWhite);
            return reinterpret_cast<INT_PTR>(state->white.get());
        }
        case WM_PAINT: {
            // The icon has no control of its own: the dialog draws it, stretched to iconRect.
            ScopedPaint paint(dialog);
            if (state && state->icon) {
                const RECT& r = state->iconRect;
                DrawIconEx(paint.get(), r.left, r.top, state->icon, r.right - r.left, r.bottom - r.top, 0,
                           nullptr, DI_NORMAL);
            }
            return TRUE;
        }
        case WM_SETCURSOR:
            if (GetDlgCtrlID(reinterpret_cast<HWND>(wp)) == kPromptNoteLabelId) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                // A dialog procedure hands the message's result back through DWLP_MSGRESULT.
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            // SS_NOTIFY makes the label send STN_CLICKED, and lp is the label, whose hint holds
            // the URL.
            if (id == kPromptNoteLabelId && HIWORD(wp) == STN_CLICKED) {
                TFormHelper::OpenURL(reinterpret_cast<HWND>(lp));
                return TRUE;
            }
            if (id == IDYES || id == IDNO || id == IDCANCEL) {
                // The box is read for every ending, so ticking hold and answering No or Cancel
                // still sends the hold request.
                if (state) state->holdTicked = IsDlgButtonChecked(dialog, kPromptHoldCheckId) == BST_CHECKED;
                EndDialog(dialog, id);
                return TRUE;
            }
            return FALSE;
        }
    }
    return FALSE;
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    // Keeps any exception inside the procedure; FALSE is the result given when one escapes.
    return Guarded<INT_PTR>(FALSE, [&] { return PromptProcBody(dialog, msg, wp, lp); });
}

}  // namespace

#if defined(TARNELL_TEST_HOOKS)
void SetUpdateDialogHook(std::function<void(HWND prompt)> hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    // Replaced under the same lock the prompt copies it under.
    g_dialogHook = std::move(hook);
}
#endif

void TFormHelper::OpenURL(HWND sender) {
    ShellOpen(GetControlHint(sender));
}

// Blocks the calling thread in a modal loop, with the main window as owner, until the prompt is
// answered.
bool UpdateDialog(const std::u16string& data) {
    PromptState state;
    state.body = GetUpdateText(TUpdateTextKind::utMessage);
    // Where Yes leads, on a line of its own: the host the update link really goes to (a service's text
    // could name one host while the link goes to another; the host cannot).
    const std::u16string host(LinkHost(ReadUpdateLink(data)));
    // Via DisplayText, the two CRs put the host after a blank line.
    if (!host.empty()) state.body += u"\r\r" + host;
    state.info = ReadUpdateInfo(data);
    state.offset = UpdateOffset();
    state.mainWindow = GetUpdateMainWindow();
    state.title = TranslateText(ApplicationTitle());

    // An empty in-memory template: the prompt lays out its own controls at WM_INITDIALOG.
    struct alignas(4) Template {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
    } tpl{};
    tpl.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    tpl.dialog.dwExtendedStyle = WS_EX_DLGMODALFRAME;
    // The state's address reaches WM_INITDIALOG as lp.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &tpl.dialog, state.mainWindow,
                                                   PromptProc, reinterpret_cast<LPARAM>(&state));
    // Sent after the prompt has closed, whatever the answer was.
    if (state.holdTicked) HoldRequest();
    return result == IDYES;
}

}  // namespace tarnell
