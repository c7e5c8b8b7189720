/*
 * Tests run control over the real record-backed tweak set (TRecordRunTweaks) on a fake machine
 * registry that several Window objects can share. Each Window pairs its own settings and fakes
 * with that one registry, so a later window or another account sees what an earlier one left
 * there. Click presses Start, which toggles between starting and stopping, then drains the fake
 * worker so the status has settled. Most tests snapshot the registry first and use CheckSame to
 * require that a Start followed by a Stop leaves it exactly as it was.
 */
#include "run/run_control_tweaks.h"

#include <doctest/doctest.h>

#include "../tuning/fake_machine_registry.h"
#include "run_control_fakes.h"

using namespace tarnell;
using namespace tarnell::test;

namespace {

// One window's run control over the real record and catalogue, on a machine shared with other windows
// (other sessions, other accounts: each has its own settings, the machine is one).
struct Window {
    // One log shared by every fake in the window, in call order; Entries filters it by prefix.
    Log log;
    FakeView view{log};
    FakeSettings settings{log};
    FakeServices services{log};
    FakeWorker worker{log};
    FakeTexts texts;
    FakeRecordLock lock;
    TRecordRunTweaks tweaks;
    // The members it takes by reference are declared above it, so they are already built when the
    // control is constructed.
    TRunControl control{view, settings, tweaks, services, worker, texts};

    // An empty guid also clears found, so the services report no active adapter (the "no adapter"
    // row).
    Window(FakeMachineRegistry& machine, const std::u16string& guid) : tweaks(machine, lock) {
        services.guid = guid;
        services.found = !guid.empty();
        // Routes option clicks through the control, so switches changed on the view also reach it.
        view.onOptionClick = [this](TRunOption o, bool c) { control.OptionClick(o, c); };
        // Loaded last, after the wiring, so the window starts from what the registry and this
        // window's settings hold.
        control.LoadState();
    }
    // Finish can queue further work, so the loop runs until nothing is pending, not just once.
    void Click() {
        control.BtnStartClick();
        while (!worker.pending.empty()) worker.Finish();
    }
    std::vector<std::string> Entries(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : log)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
};

void CheckSame(const FakeMachineRegistry& actual, const FakeMachineRegistry& expected) {
    // On failure, the registry difference is printed with the check.
    INFO(actual.Diff(expected));
    CHECK(actual == expected);
}

}  // namespace

TEST_CASE("Each option switch's settings key is its catalogue row's key") {
    const std::pair<TRunOption, std::u16string> keys[] = {
        {TRunOption::TcpAckFrequency, u"tcpackfrequency"},
        {TRunOption::TcpDelAckTick, u"tcpdelacktick"},
        {TRunOption::TcpNoDelay, u"tcpnodelay"},
        {TRunOption::NetworkThrottlingIndex, u"networkthrottleindex"},
        {TRunOption::SystemResponsiveness, u"systemresponsiveness"},
    };
    // Checked first so the loop never indexes past keys.
    REQUIRE(std::size(keys) == kRunOptions.size());
    for (size_t i = 0; i < kRunOptions.size(); ++i) {
        CAPTURE(i);
        CHECK(kRunOptions[i] == keys[i].first);
        CHECK(std::u16string(OptionSettingsKey(keys[i].first)) == keys[i].second);
    }
}

TEST_CASE("Start writes the values of the switches that are on, in catalogue order, each recorded first") {
    FakeMachineRegistry machine = FakeMachineRegistry::Fresh();
    std::vector<std::string> changes;
    machine.beforeChange = [&](const std::u16string& path, const std::u16string& name) {
        changes.push_back(U8(path) + " " + U8(name));
    };
    Window w(machine, kTestGuid);
    // Two of the five switches go off, which leaves three record entries and three written values.
    w.view.SetOptionChecked(TRunOption::TcpDelAckTick, false);
    w.view.SetOptionChecked(TRunOption::SystemResponsiveness, false);
    // Drops the changes made by LoadState and the switch clicks above, keeping only Start's.
    changes.clear();
    w.Click();

    const std::string record = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorbeck\\Tarnell\\Applied ";
    const std::string adapter = U8(kAdapterKey);
    const std::string msmq = U8(kMsmqKey);
    const std::string profile = U8(kProfileKey);
    // Every entry before the first value: the record is flushed between them (see the record's tests).
    CHECK(changes == std::vector<std::string>{
                         record + "Format",
                         record + adapter + "\\TcpAckFrequency",
                         record + msmq + "\\TCPNoDelay",
                         record + profile + "\\NetworkThrottlingIndex",
                         adapter + " TcpAckFrequency",
                         msmq + " TCPNoDelay",
                         profile + " NetworkThrottlingIndex",
                     });
    CHECK(w.control.Status() == stRunning);
}

// Rows: where the window that stops runs, against the wired adapter the tweak set was applied on.
TEST_CASE("Stop gives back the adapter the tweak set was applied on, whichever adapter is active now") {
    struct Row {
        const char* name;
        std::u16string guidAtStop;
        std::vector<std::string> cycledAtStop;
    };
    const Row rows[] = {
        {.name = "the same adapter",
         .guidAtStop = kTestGuid,
         .cycledAtStop = {"services.enable " + U8(kTestGuid) + "=0",
                          "services.enable " + U8(kTestGuid) + "=1"}},
        {.name = "another adapter (Wi-Fi now)",
         .guidAtStop = kOtherGuid,
         .cycledAtStop = {"services.enable " + U8(kOtherGuid) + "=0",
                          "services.enable " + U8(kOtherGuid) + "=1"}},
        {.name = "no adapter", .guidAtStop = u"", .cycledAtStop = {}},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakeMachineRegistry machine = FakeMachineRegistry::Fresh();
        // A value the tweak set does not write; it must still be there after Stop.
        machine.Set(kAdapterKey, u"TcpDelAckTicks", DwordValue(4));  // the user's own
        const FakeMachineRegistry before = machine;
        {
            // The first window is destroyed at the end of this block, but its record stays in the
            // shared registry.
            Window first(machine, kTestGuid);
            first.Click();
            REQUIRE(first.control.Status() == stRunning);
            REQUIRE(machine.Get(kAdapterKey, u"TcpAckFrequency") != nullptr);
        }
        // Built with this row's adapter, or none, as the active one at Stop.
        Window later(machine, row.guidAtStop);
        // Reads running from the registry's record, not from its own settings.
        CHECK(later.control.Status() == stRunning);
        later.log.clear();
        later.Click();
        CHECK(later.control.Status() == stIdle);
        // The connection cycled is the one active at Stop: when no adapter is found, nothing is
        // cycled.
        CHECK(later.Entries("services.enable") == row.cycledAtStop);
        CheckSame(machine, before);
    }
}

TEST_CASE("Another account sees the machine's state, not its own record, and can give it back") {
    FakeMachineRegistry machine = FakeMachineRegistry::Fresh();
    const FakeMachineRegistry before = machine;
    Window alice(machine, kTestGuid);
    alice.Click();
    REQUIRE(alice.control.Status() == stRunning);

    // Bob never opened the window (no settings at all), or his record says idle.
    Window bob(machine, kTestGuid);
    CHECK(bob.control.Status() == stRunning);
    // Loading wrote the machine's state into Bob's own settings.
    CHECK(bob.settings.integers[u"status"] == 1);
    bob.Click();
    CHECK(bob.control.Status() == stIdle);
    CheckSame(machine, before);

    // Alice's window still shows running; her Stop finds nothing to give back and changes nothing.
    alice.log.clear();
    alice.Click();
    CHECK(alice.control.Status() == stIdle);
    // No services entry at all, so no adapter was cycled either.
    CHECK(alice.Entries("services").empty());
    CheckSame(machine, before);
}

TEST_CASE(
    "Start with every switch off writes no value and no record: it settles running, the machine says off") {
    FakeMachineRegistry machine = FakeMachineRegistry::Fresh();
    const FakeMachineRegistry before = machine;
    {
        Window w(machine, kTestGuid);
        w.view.CheckAll(false);
        w.Click();
        CHECK(w.control.Status() == stRunning);
        CheckSame(machine, before);
    }
    // A new window finds no record and loads as idle, although the first one settled running.
    Window again(machine, kTestGuid);
    CHECK(again.control.Status() == stIdle);
}

TEST_CASE(
    "A user's stale running never takes over values that look applied: nothing is changed or given back") {
    // Values equal to the tweak set's own, set by hand (or left by a version without the record that the
    // installer did not take over), and this user's "status" still 1 from before.
    FakeMachineRegistry machine = FakeMachineRegistry::Fresh();
    // Values equal to the tweak set's own, but with no record behind them.
    machine.Set(kAdapterKey, u"TcpAckFrequency", DwordValue(1));
    machine.Set(kMsmqKey, u"TCPNoDelay", DwordValue(1));
    machine.Set(kProfileKey, u"SystemResponsiveness", DwordValue(0));
    const FakeMachineRegistry before = machine;

    Log log;
    FakeSettings settings{log};
    // This user's stale status from before.
    settings.integers[u"status"] = 1;
    FakeView view{log};
    FakeServices services{log};
    services.guid = kTestGuid;
    FakeWorker worker{log};
    FakeTexts texts;
    FakeRecordLock lock;
    TRecordRunTweaks tweaks(machine, lock);
    TRunControl control{view, settings, tweaks, services, worker, texts};
    view.onOptionClick = [&](TRunOption o, bool c) { control.OptionClick(o, c); };
    control.LoadState();
    // Without a record, LoadState settles idle and rewrites the status to 0.
    CHECK(control.Status() == stIdle);
    CHECK(settings.integers[u"status"] == 0);
    CheckSame(machine, before);

    // Start and Stop: the hand-set values come back exactly, not removed or reset to 10/20.
    control.BtnStartClick();
    while (!worker.pending.empty()) worker.Finish();
    REQUIRE(control.Status() == stRunning);
    // The second press stops, because the status is running.
    control.BtnStartClick();
    while (!worker.pending.empty()) worker.Finish();
    CHECK(control.Status() == stIdle);
    CheckSame(machine, before);
}
