// Test side of the effect's spine: a fixture owning a fresh machine bound to the
// adapter, with the effect's start-up and a whole run as helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "adapter/adapter.hpp"
#include "adapter/emulated.hpp"
#include "control/effect.hpp"
#include "pc/machine.hpp"
#include "render/render.hpp"

namespace control_test {

using Rgb = std::array<uint8_t, 3>;

constexpr pc::Timing TIMINGS[] = {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant};

inline std::string timing_label(const testing::TestParamInfo<pc::Timing>& info) { return pc::timing_name(info.param); }

inline bool operator==(const PageState& a, const PageState& b) {
    return a.draw_page == b.draw_page && a.shown_page == b.shown_page && a.start_word_now == b.start_word_now &&
           a.start_word_next == b.start_word_next;
}

// A fresh machine with the adapter bound to it.
class BoundMachine {
protected:
    explicit BoundMachine(pc::Timing timing) : m(timing) { adapter::bind(m); }

    // The run's state as the effect sets it, and the mode set.
    void start_display() {
        page_state = INITIAL_PAGE_STATE;
        phase = 0;
        adapter::set_video_mode(adapter::VIDEO_MODE_320X200X16);
    }

    // The whole program, to its DOS exit; returns the exit code.
    int run_program() {
        try {
            run_effect();
        } catch (const pc::ProcessExit& exit) {
            return exit.code;
        }
    }

    Rgb dac(int entry) const { return m.dac().entries[entry]; }

    pc::Machine m;
};

// The same cases under every timing preset.
class SpineTest : public ::testing::TestWithParam<pc::Timing>, protected BoundMachine {
protected:
    SpineTest() : BoundMachine(GetParam()) {}
};

} // namespace control_test
