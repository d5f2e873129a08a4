// The effect's frames one after another, as the display showed them, for the
// tests of what draws them (the scaler, the window).
#pragma once

#include <functional>
#include <memory>

#include "control/effect.hpp"
#include "pc/machine.hpp"
#include "run/session.hpp"

namespace frames {

// The period of the effect's motion: after this many frames every tube is back
// where it started.
constexpr int PERIOD = 512;

// Runs the effect and hands `each` its first `count` frames, then ends it.
inline void for_each_frame(int count, const std::function<void(const pc::Frame&)>& each) {
    auto machine = std::make_unique<pc::Machine>(pc::Timing::isa8);
    int seen = 0;
    machine->set_frame_hook([&](const pc::Frame& frame) {
        if (seen < count) {
            each(frame);
        }
        if (++seen == count) {
            machine->deliver_scan_code(SPACE_SCAN_CODE);
        }
    });
    run::run_to_exit(*machine);
}

} // namespace frames
