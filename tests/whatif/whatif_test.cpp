// Each what-if program run on its own, on a machine with nothing but a frame
// hook, against the figures the inspector's model reports for it: the same frame,
// the same picture, operations, busy time, band and refreshes. And the answers
// themselves: without the latches a frame does not fit an 8-bit card's refresh;
// with one page the beam shows the frame half drawn.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "control/effect.hpp"
#include "explain/explain.hpp"
#include "render/render.hpp"
#include "run/session.hpp"
#include "whatif/whatif.hpp"

namespace {

using explain::Variant;

constexpr uint32_t BUSY = 0x414141; // grey level 16, widened

struct Alone {
    uint64_t frame = 0;
    std::vector<uint32_t> picture;
    uint64_t operations = 0;
    pc::Ticks busy_ticks = 0;
    int refreshes = 0;
    int band_rows = 0;
};

// The program on its own: the frame hook sees each retrace begin, the program's
// phase (the frame it draws next, or is drawing) and the counters of the
// period just ended.
Alone run_alone(run::Program program, pc::Timing timing, uint16_t frame_phase) {
    Alone a;
    pc::Machine m(timing);
    bool done = false;
    m.set_frame_hook([&](const pc::Frame& frame) {
        const uint64_t n = m.retraces_since_mode_set();
        if (!a.frame) {
            if (n >= 3 && phase == frame_phase) {
                a.frame = n;
            }
            return;
        }
        if (frame.number == a.frame) {
            a.picture.assign(frame.pixels.begin(), frame.pixels.end());
            while (a.band_rows < 200 && a.picture[static_cast<size_t>(a.band_rows) * 320] == BUSY) {
                ++a.band_rows; // column 0 is background in every row
            }
        }
        if (!done) {
            const pc::FrameCounters& c = m.last_frame_counters();
            a.operations += c.memory_reads + c.memory_writes + c.port_reads + c.port_writes - c.status_reads;
            ++a.refreshes;
            if (c.busy_ticks < pc::TICKS_PER_FRAME) {
                a.busy_ticks += c.busy_ticks;
                a.operations += 1; // the status read that saw the frame's retrace
                done = true;
            } else {
                a.busy_ticks += pc::TICKS_PER_FRAME;
            }
        }
        if (done && !a.picture.empty()) {
            m.deliver_scan_code(SPACE_SCAN_CODE);
        }
    });
    EXPECT_EQ(run::run_to_exit(m, program), 0);
    return a;
}

struct Case {
    Variant variant;
    pc::Timing timing;
    run::Program program;
};

TEST(WhatIf, EachVariantsFiguresAreThoseOfARunOfItOnItsOwn) {
    const uint16_t at = explain::phase_of_frame(48);
    const Case cases[] = {
        {Variant::timing, pc::Timing::isa8, run_effect},         {Variant::timing, pc::Timing::isa16, run_effect},
        {Variant::timing, pc::Timing::vlb, run_effect},          {Variant::timing, pc::Timing::instant, run_effect},
        {Variant::no_latches, pc::Timing::isa8, run_no_latches}, {Variant::no_latches, pc::Timing::vlb, run_no_latches},
        {Variant::one_page, pc::Timing::isa8, run_one_page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(explain::format_variant(c.variant, c.timing));
        const explain::WhatIf w = explain::what_if(c.variant, c.timing, at);
        const Alone a = run_alone(c.program, c.timing, at);
        EXPECT_EQ(w.phase, at);
        EXPECT_EQ(w.frame, a.frame);
        EXPECT_EQ(w.operations, a.operations);
        EXPECT_EQ(w.busy_ticks, a.busy_ticks);
        EXPECT_EQ(w.refreshes, a.refreshes);
        EXPECT_EQ(w.fits, a.refreshes == 1);
        EXPECT_EQ(w.band_rows, a.band_rows);
        EXPECT_TRUE(w.picture == a.picture);
    }
}

TEST(WhatIf, WithoutTheLatchesAFrameDoesNotFitAnIsa8Refresh) {
    const uint16_t at = explain::phase_of_frame(48);
    const explain::WhatIf real = explain::what_if(Variant::timing, pc::Timing::isa8, at);
    const explain::WhatIf planes = explain::what_if(Variant::no_latches, pc::Timing::isa8, at);
    EXPECT_TRUE(real.fits);
    EXPECT_FALSE(planes.fits);
    EXPECT_GE(planes.refreshes, 2);
    EXPECT_GT(planes.busy_ticks, pc::TICKS_PER_FRAME);
    EXPECT_EQ(planes.band_rows, 200); // grey all the way down: the frame is still being drawn
    // Three planes of 5720 bytes, a read and a write each, where a latched copy is one of each.
    EXPECT_GT(planes.operations, real.operations + 4 * 5720);
    // The same figure in the end: the next frame of the run shows it.
    EXPECT_LT(real.band_rows, 200);
}

TEST(WhatIf, WithOnePageTheBeamShowsTheFrameHalfDrawn) {
    const uint16_t at = explain::phase_of_frame(48);
    const explain::WhatIf real = explain::what_if(Variant::timing, pc::Timing::isa8, at);
    const explain::WhatIf one = explain::what_if(Variant::one_page, pc::Timing::isa8, at);
    EXPECT_TRUE(one.fits);
    EXPECT_EQ(one.operations, real.operations - 1); // no flip
    // Double-buffered, the monitor shows the last frame's whole figure; on one
    // page some of its rows already show this frame's, drawn before the beam got there.
    const explain::WhatIf next = explain::what_if(Variant::timing, pc::Timing::isa8, static_cast<uint16_t>(at + 12));
    int this_frames = 0;
    int last_frames = 0;
    for (int r = 0; r < 143; ++r) {
        bool as_real = true;
        bool as_next = true;
        for (int x = 0; x < 320; ++x) {
            const size_t i = static_cast<size_t>(r) * 320 + x;
            const auto figure = [](uint32_t p) { return p == BUSY ? 0u : p; };
            as_real &= figure(one.picture[i]) == figure(real.picture[i]);
            as_next &= figure(one.picture[i]) == figure(next.picture[i]);
        }
        last_frames += as_real && !as_next;
        this_frames += as_next && !as_real;
    }
    EXPECT_GT(last_frames, 0);
    EXPECT_GT(this_frames, 0);
}

TEST(WhatIf, ARunInsideAStopLeavesTheRunItStoppedAsItWas) {
    const auto counts_at_20 = [](bool ask) {
        pc::Machine machine(pc::Timing::isa8);
        uint64_t ops = 0;
        run::Stepper stepper(machine, run::Until::next_mark(adapter::MARK_MIRROR), [&](run::Stepper& s) {
            if (s.frame().period < 20) {
                if (ask && s.frame().period == 10) {
                    explain::what_if(Variant::no_latches, pc::Timing::vlb, 100);
                }
                return run::Until::next_mark(adapter::MARK_MIRROR);
            }
            ops = s.operations();
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return run::Until::end();
        });
        stepper.run();
        return std::make_pair(ops, machine.counters().memory_writes);
    };
    EXPECT_EQ(counts_at_20(true), counts_at_20(false));
}

TEST(WhatIf, VariantsAreNamedAsALinkNamesThem) {
    for (const char* text : {"timing:vlb", "timing:isa16", "no-latches", "one-page"}) {
        const auto v = explain::parse_variant(text, pc::Timing::isa8);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(explain::format_variant(v->first, v->second), text);
    }
    for (const char* bad : {"", "timing:", "timing:fast", "latches"}) {
        EXPECT_FALSE(explain::parse_variant(bad, pc::Timing::isa8)) << bad;
    }
}

} // namespace
