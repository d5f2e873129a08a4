// The model's tests run the effect the way an inspector does: a fresh machine
// under a stepper, stopping where a test asks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "control/effect.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

// Runs the effect from `first` with stops chosen by `stop` until it returns
// nothing; then Space ends the run.
inline void run_with(pc::Timing timing, run::Until first,
                     const std::function<std::optional<run::Until>(run::Stepper&)>& stop) {
    pc::Machine machine(timing);
    run::Stepper stepper(machine, first, [&](run::Stepper& s) {
        if (const auto next = stop(s)) {
            return *next;
        }
        s.deliver_scan_code(SPACE_SCAN_CODE);
        return run::Until::end();
    });
    EXPECT_EQ(stepper.run(), 0);
}
