// Test support, Win32: the run control with the real worker thread and hand-over, the recording fakes
// for everything else (tests/run/run_control_fakes.h) and a probe of the test's own. The run control
// can be dropped before the rest, as the window drops it when it closes.
#pragma once

#include <optional>
#include <utility>

#include "../run/run_control_fakes.h"
#include "run/run_control_win32.h"

namespace tarnell::test {

template <typename View = FakeView>
struct ThreadRig {
    Log log;
    View view{log};
    FakeSettings settings{log};
    FakeTweaks tweaks{log};
    FakeServices services{log};
    FakeTexts texts;
    TThreadRunWorker worker;
    std::optional<TRunControl> control;
    explicit ThreadRig(TThreadRunWorker::Probe probe) : worker(std::move(probe)) {
        control.emplace(view, settings, tweaks, services, worker, texts);
        view.onOptionClick = [this](TRunOption o, bool c) { control->OptionClick(o, c); };
    }
};

}  // namespace tarnell::test
