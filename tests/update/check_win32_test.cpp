// The whole service check against the loopback fixture service: what the service received, and what the
// completion did (prompt, shell, notice line, callback). The prompt is answered by a hook.
#include <doctest/doctest.h>

#include <memory>
#include <stdexcept>

#include "base/shell_open_win32.h"
#include "base/ui_task_win32.h"
#include "base/wide.h"
#include "fixture_win32.h"
#include "translate/translation.h"
#include "update/control_hint_win32.h"
#include "update/update_check_win32.h"
#include "update/update_dialog_win32.h"
#include "update/update_hooks_win32.h"
#include "update/update_status_win32.h"

using namespace tarnell;
using namespace tarnell::test;

namespace {

// Filled in by the completion callback that Run passes on; the shared_ptr lets that callback's
// copy and the test read one record, and `called` is what Run waits for.
struct Outcome {
    bool called = false;
    bool flag = false;
    std::u16string data;
};

// One test's world: a visible main window, hooks recording the shell, the prompt and the pauses.
class CheckFixture {
  public:
    CheckFixture() {
        // A function-local static set by a lambda runs its setup once per process, so the UI task
        // machinery starts and the window class is registered only for the first fixture, though
        // every test builds its own.
        static bool once = [] {
            InitUiTasks();
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"UpdateCheckTestForm";
            RegisterClassW(&wc);
            return true;
        }();
        (void)once;
        // A visible top-level window for the check to work against; tests later look for the
        // notice line on it through FindUpdateStatusBar(form), and the first test expects the
        // prompt to carry this same title.
        form = CreateWindowExW(0, L"UpdateCheckTestForm", L"Tarnell", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                               100, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Records each target instead of opening it. inSendAtShell latches true if any call ran
        // inside a message sent from another thread, which InSendMessage reports.
        SetShellOpenHook([this](const std::u16string& target) {
            opened.push_back(target);
            inSendAtShell = inSendAtShell || InSendMessage();
        });
        // Records each requested pause and returns true at once, so six failed attempts finish
        // without real waiting. With throwInPause it throws instead, standing in for an error
        // inside the worker.
        SetServicePauseHook([this](int ms) {
            if (throwInPause) throw std::runtime_error("no resources");
            pauses.push_back(ms);
            return true;
        });
        // Counts prompts and records the title and the WS_EX_TOPMOST style, optionally clicks the
        // hold box, then posts the answer as WM_COMMAND, so that the prompt closes through its own
        // message loop after the hook has returned.
        SetUpdateDialogHook([this](HWND prompt) {
            ++prompts;
            inSendAtPrompt = inSendAtPrompt || InSendMessage();
            wchar_t title[256] = {};
            GetWindowTextW(prompt, title, 256);
            promptTitle = FromWide(title);
            promptTopMost = (GetWindowLongPtrW(prompt, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            if (tickHold) SendDlgItemMessageW(prompt, kPromptHoldCheckId, BM_CLICK, 0, 0);
            PostMessageW(prompt, WM_COMMAND, answer, 0);
        });
    }
    // Empty functions replace the hooks, so nothing later calls a lambda holding this gone
    // fixture. The worker-start switch is reset so a subcase that set it does not affect later
    // tests.
    ~CheckFixture() {
        SetShellOpenHook({});
        SetServicePauseHook({});
        SetWorkerStartFailsForTests(false);
        SetUpdateDialogHook({});
        DestroyWindow(form);
    }

    // Starts the check with an offset of 10, then pumps messages until the callback has run; on
    // timeout REQUIRE_MESSAGE ends the test. The returned outcome holds the flag and the raw
    // answer text.
    std::shared_ptr<Outcome> Run(const std::u16string& url, int timeoutMs = 60000) {
        auto outcome = std::make_shared<Outcome>();
        CheckUpdateWithAnswer(
            url,
            [outcome](bool flag, const std::u16string& data) {
                outcome->called = true;
                outcome->flag = flag;
                outcome->data = data;
            },
            10);
        REQUIRE_MESSAGE(PumpUntil([&] { return outcome->called; }, timeoutMs), "the callback never came");
        return outcome;
    }

    HWND form = nullptr;
    std::vector<std::u16string> opened;
    std::vector<int> pauses;  // the pause after each failed attempt, in ms
    // When true, the pause hook throws instead of recording.
    bool throwInPause = false;
    int prompts = 0;
    std::u16string promptTitle;
    bool promptTopMost = false;
    // When true, the dialog hook ticks the hold box before answering.
    bool tickHold = false;
    bool inSendAtPrompt = false;  // the completion ran inside a message sent by the worker
    bool inSendAtShell = false;
    // The command posted to the prompt: IDYES, IDNO or IDCANCEL.
    WPARAM answer = IDYES;
};

// Compared verbatim with the data the callback receives; its update link has escaped slashes,
// while the link the shell gets in the first test has none, so the completion unescapes before
// opening.
const std::u16string kUpdateNotifyAnswer =
    u"{\"update\":\"https:\\/\\/dl.tarnell.example\\/setup.exe\",\"notify\":\"https://news.tarnell.example/"
    u"n\","
    u"\"info\":{\"style\":\"hold\",\"text\":\"Remind me later\",\"flag\":\"stayontop\"}}";

}  // namespace

TEST_CASE(
    "An answer with update and notify: prompt, Yes opens the update, the notice line shows, callback true") {
    CheckFixture f;
    // Sets both the User-Language header the service receives and the language of the notice text
    // checked below.
    SetCurrentLanguage(u"de");
    const auto outcome = f.Run(FixtureUrl("/api/update-notify?t=yes"));

    CHECK(outcome->flag);
    CHECK(outcome->data == kUpdateNotifyAnswer);
    CHECK(f.prompts == 1);
    CHECK(f.promptTitle == u"Tarnell");
    CHECK(f.promptTopMost);
    CHECK(f.opened == std::vector<std::u16string>{u"https://dl.tarnell.example/setup.exe"});
    // Both false: the prompt and the shell ran from this thread's own message queue rather than
    // inside a message the worker sent.
    CHECK_FALSE(f.inSendAtPrompt);
    CHECK_FALSE(f.inSendAtShell);
    HWND bar = FindUpdateStatusBar(f.form);
    REQUIRE(bar);
    CHECK(GetControlHint(bar) == u"https://news.tarnell.example/n");
    CHECK(UpdateStatusText(bar) == u"Update möglich");

    // Matching on the run tag counts only this process's request, even when the fixture has logged
    // requests from earlier runs.
    const auto received = ReceivedRequests("t=yes");
    REQUIRE(received.size() == 1);
    CHECK(received[0].target == "/api/update-notify?" + RunTag("t=yes"));
    CHECK(CustomHeaderNames(received[0]) ==
          std::vector<std::string>{"User-Version", "User-Language", "User-Debug", "User-Union"});
    // The custom headers must arrive in exactly this order and no others.
    CHECK(*received[0].Header("User-Version") == "0.0.0.0");  // this test program has no version resource
    CHECK(*received[0].Header("User-Language") == "de");
    CHECK(*received[0].Header("User-Debug") == "false");
    const std::u16string clientId = GetClientID();
    CHECK(clientId.size() == 32);
    CHECK(*received[0].Header("User-Union") == Utf16ToUtf8(clientId));
    // The first attempt was answered, so no pause was asked for.
    CHECK(f.pauses.empty());
}

TEST_CASE(
    "The hold box ticked and No: nothing opened, the hold request goes out with exactly its two headers") {
    CheckFixture f;
    f.tickHold = true;
    f.answer = IDNO;
    const auto outcome = f.Run(FixtureUrl("/api/update-notify?t=hold"));

    CHECK_FALSE(outcome->flag);
    CHECK(f.prompts == 1);
    CHECK(f.opened.empty());
    // The notice line is shown here even though the answer was No.
    CHECK(FindUpdateStatusBar(f.form));  // the notice line follows whatever the answer
    std::vector<ReceivedRequest> received;
    // The hold request follows the prompt, so the test pumps until a second request with this tag
    // is logged; the assignment inside the lambda keeps the last list read for the checks below.
    REQUIRE(PumpUntil([&] { return (received = ReceivedRequests("t=hold")).size() >= 2; }, 20000));
    REQUIRE(received.size() == 2);
    // The hold request carries only these two custom headers, not the four of the check itself.
    CHECK(CustomHeaderNames(received[1]) == std::vector<std::string>{"User-Version", "User-Command"});
    CHECK(*received[1].Header("User-Version") == "0.0.0.0");
    CHECK(*received[1].Header("User-Command") == "hold");
    CHECK(received[1].target == "/api/update-notify?" + RunTag("t=hold"));
}

TEST_CASE("The prompt closed without choosing: no update, no hold request when the box stays clear") {
    CheckFixture f;
    f.answer = IDCANCEL;
    const auto outcome = f.Run(FixtureUrl("/api/update-notify?t=cancel"));
    CHECK_FALSE(outcome->flag);
    CHECK(f.opened.empty());
    // A hold request would go out on a worker of its own, started as the prompt closed: once every worker
    // has ended, whatever one sent has reached the service.
    CHECK(PumpUntil([] { return RunningWorkers() == 0; }, 20000));
    // Only the check itself reached the service.
    CHECK(ReceivedRequests("t=cancel").size() == 1);
}

TEST_CASE("Answers that show no prompt") {
    // Each subcase builds its own fixture, so hooks, counters and the main window start fresh.
    SUBCASE("notify only: the notice line alone") {
        CheckFixture f;
        const auto outcome = f.Run(FixtureUrl("/api/notify-only?t=notify"));
        CHECK_FALSE(outcome->flag);
        CHECK(f.prompts == 0);
        HWND bar = FindUpdateStatusBar(f.form);
        REQUIRE(bar);
        CHECK(GetControlHint(bar) == u"https://news.tarnell.example/only");
    }
    SUBCASE("an empty update with an info object: nothing") {
        CheckFixture f;
        const auto outcome = f.Run(FixtureUrl("/api/empty-update-info?t=empty"));
        CHECK_FALSE(outcome->flag);
        // The raw answer still reaches the callback even when nothing is shown.
        CHECK(outcome->data.find(u"\"info\":{") != std::u16string::npos);
        CHECK(f.prompts == 0);
        CHECK_FALSE(FindUpdateStatusBar(f.form));
    }
    // An HTTP error page is an answer, not a failed attempt: its body becomes the data, a single
    // request is logged and no pause is asked for.
    SUBCASE("a 404 page: taken as the answer at once, no retry, no field") {
        CheckFixture f;
        const auto outcome = f.Run(FixtureUrl("/api/missing?t=missing"));
        CHECK_FALSE(outcome->flag);
        CHECK(outcome->data.find(u"<h1>Not Found</h1>") != std::u16string::npos);
        CHECK(ReceivedRequests("t=missing").size() == 1);
        CHECK(f.pauses.empty());
        CHECK(f.prompts == 0);
        CHECK_FALSE(FindUpdateStatusBar(f.form));
    }
    SUBCASE("links the shell must not get: neither prompt nor notice line") {
        CheckFixture f;
        const auto outcome = f.Run(FixtureUrl("/api/unsafe-links?t=unsafe"));
        CHECK_FALSE(outcome->flag);
        CHECK(f.prompts == 0);
        CHECK(f.opened.empty());
        CHECK_FALSE(FindUpdateStatusBar(f.form));
    }
}

TEST_CASE("No listener: six attempts with a full pause after each, then the callback with nothing") {
    CheckFixture f;
    // The closed port is bound but never listening, so each attempt fails to connect.
    const auto outcome = f.Run(ClosedPortUrl("/api/update-notify"));
    CHECK_FALSE(outcome->flag);
    CHECK(outcome->data.empty());
    // Six pauses of 10000 ms, one after each failed attempt including the last; the hook records
    // them without sleeping.
    CHECK(f.pauses == std::vector<int>(6, 10000));
    CHECK(f.prompts == 0);
    CHECK_FALSE(FindUpdateStatusBar(f.form));
}

TEST_CASE("An answer cut off before its end is retried as a failed attempt; its link is never opened") {
    CheckFixture f;
    f.answer = IDYES;
    const auto outcome = f.Run(FixtureUrl("/api/truncated?t=truncatedcheck"));
    CHECK_FALSE(outcome->flag);
    CHECK(outcome->data.empty());
    CHECK(f.pauses == std::vector<int>(6, 10000));
    // Each cut-off answer was a real request, so all six reach the service.
    CHECK(ReceivedRequests("t=truncatedcheck").size() == 6);
    CHECK(f.prompts == 0);
    CHECK(f.opened.empty());
}

TEST_CASE("Without a callback CheckUpdate returns after the completion has run") {
    CheckFixture f;
    // With no callback the call returns only after the completion has run, so the check needs no
    // pumping.
    CheckUpdate(FixtureUrl("/api/notify-only?t=sync"), nullptr, 10);
    HWND bar = FindUpdateStatusBar(f.form);  // no message pumping needed: it ran during the wait
    REQUIRE(bar);
    CHECK(GetControlHint(bar) == u"https://news.tarnell.example/only");
    // UpdateURL and UpdateOffset give back the arguments of the last check.
    CHECK(UpdateURL() == FixtureUrl("/api/notify-only?t=sync"));
    CHECK(UpdateOffset() == 10);
}

TEST_CASE("CheckUpdate's callback learns only the flag") {
    CheckFixture f;
    // accepted starts true so that the false check below shows the callback wrote it.
    bool called = false, accepted = true;
    CheckUpdate(
        FixtureUrl("/api/notify-only?t=flagonly"),
        [&](bool flag) {
            called = true;
            accepted = flag;
        },
        10);
    REQUIRE(PumpUntil([&] { return called; }));
    CHECK_FALSE(accepted);
}

TEST_CASE("A worker that cannot do its work still calls back with nothing") {
    CheckFixture f;
    SUBCASE("the thread cannot be created") {
        // Thread creation is made to fail, so no request ever reaches the service, yet the
        // callback still comes.
        SetWorkerStartFailsForTests(true);
        const auto outcome = f.Run(FixtureUrl("/api/update-notify?t=nothread"), 10000);
        CHECK_FALSE(outcome->flag);
        CHECK(outcome->data.empty());
        CHECK(ReceivedRequests("t=nothread").empty());
    }
    SUBCASE("an error inside the worker") {
        f.throwInPause = true;
        // The closed port forces a failed attempt and so a pause, where the hook throws.
        const auto outcome = f.Run(ClosedPortUrl("/api/update-notify"), 10000);
        CHECK_FALSE(outcome->flag);
        CHECK(outcome->data.empty());
    }
    // Checked after either subcase.
    CHECK(f.prompts == 0);
    CHECK(f.opened.empty());
}

TEST_CASE("An answer over 1 MiB is taken at once as an answer without fields: no retry, no prompt") {
    CheckFixture f;
    const auto outcome = f.Run(FixtureUrl("/api/big?t=bigcheck"));
    CHECK_FALSE(outcome->flag);
    // The oversized answer is dropped, so the callback gets empty data after a single request.
    CHECK(outcome->data.empty());
    CHECK(f.pauses.empty());
    CHECK(f.prompts == 0);
    CHECK(FindUpdateStatusBar(f.form) == nullptr);
    CHECK(ReceivedRequests("t=bigcheck").size() == 1);
}

TEST_CASE("User-Union carries VUID read as the settings store reads texts, and is sent empty otherwise") {
    CheckFixture f;
    // Packs each UTF-16 unit low byte first, as the registry stores REG_SZ data; u"ab" becomes
    // {'a', 0, 'b', 0}.
    auto utf16 = [](const std::u16string& text) {
        std::vector<BYTE> bytes;
        for (char16_t c : text) {
            bytes.push_back(BYTE(c & 0xFF));
            bytes.push_back(BYTE(c >> 8));
        }
        return bytes;
    };
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        std::string header;  // what the service receives
    };
    const Case cases[] = {
        {"REG_SZ", REG_SZ, utf16(std::u16string(u"0123ABCD\0", 9)), "0123ABCD"},
        {"REG_EXPAND_SZ, left unexpanded", REG_EXPAND_SZ, utf16(std::u16string(u"%TEMP%ab\0", 9)),
         "%TEMP%ab"},
        {"cut at the first NUL", REG_SZ, utf16(std::u16string(u"ab\0cd\0", 6)), "ab"},
        {"no terminating NUL", REG_SZ, utf16(u"abc"), "abc"},
        {"a dangling odd byte", REG_SZ, {'a', 0, 'b'}, "a"},
        {"no bytes", REG_SZ, {}, ""},
        {"a number", REG_DWORD, {0xD2, 0x04, 0, 0}, ""},
        {"binary", REG_BINARY, utf16(u"abc"), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        // Each case starts from a freshly created key, so no value left by the previous case is
        // read.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vorbeck");
        HKEY key = nullptr;
        REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vorbeck", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr) == ERROR_SUCCESS);
        // An empty byte list writes a value of zero length.
        RegSetValueExW(key, L"VUID", 0, c.type, c.bytes.empty() ? nullptr : c.bytes.data(),
                       DWORD(c.bytes.size()));
        RegCloseKey(key);
        // A distinct tag per case keeps each case's request apart in the fixture log.
        const std::string tag = "t=vuid" + std::to_string(n++);
        f.Run(FixtureUrl("/api/notify-only?" + tag));
        const auto received = ReceivedRequests(tag);
        REQUIRE(received.size() == 1);
        CHECK(CustomHeaderNames(received[0]) ==
              std::vector<std::string>{"User-Version", "User-Language", "User-Debug", "User-Union"});
        REQUIRE(received[0].Header("User-Union"));
        CHECK(*received[0].Header("User-Union") == c.header);
    }
    // Removes the key so later tests and runs do not read the last case's value.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vorbeck");
}
