// The frame loop on the emulated PC: pacing by retrace, the page flip, the key
// poll and the way out. Nothing here depends on the figure's pixels.
#include <vector>

#include "spine.hpp"

namespace control_test {
namespace {

TEST_P(SpineTest, FirstFlipDrawsIntoA800AndAsksTheCrtcFor0x80) {
    start_display();
    wait_for_retrace();
    const uint64_t writes = m.counters().port_writes;
    flip_pages();
    EXPECT_EQ(page_state.draw_page, adapter::PAGE_1);
    EXPECT_EQ(page_state.shown_page, adapter::PAGE_0);
    EXPECT_EQ(m.counters().port_writes, writes + 1); // one word
    EXPECT_EQ(m.crtc().index, adapter::CRTC_START_HIGH);
    EXPECT_EQ(m.crtc().start_address, adapter::PAGE_1_OFFSET);
    EXPECT_EQ(m.crtc().latched_start_address, 0x0000); // the mode set's page stays on screen
}

TEST_P(SpineTest, PagesAlternateEveryFrameAndComeBackAfterTwo) {
    start_display();
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        wait_for_retrace();
        flip_pages();
        const bool odd = n % 2 == 1;
        EXPECT_EQ(page_state.draw_page, odd ? adapter::PAGE_1 : adapter::PAGE_0);
        EXPECT_EQ(m.crtc().start_address, odd ? adapter::PAGE_1_OFFSET : adapter::PAGE_0_OFFSET);
        // The next flip names the page on screen now.
        EXPECT_EQ(page_state.start_word_now >> 8, page_state.shown_page == adapter::PAGE_1 ? 0x80 : 0x00);
        EXPECT_EQ(page_state == INITIAL_PAGE_STATE, !odd);
    }
}

TEST_P(SpineTest, WaitForRetraceReturnsAtTheStartOfTheNextRetraceOnly) {
    start_display();
    const pc::Ticks mode_set = m.now();
    const pc::Ticks poll = pc::timing_preset(GetParam()).port_access;
    // Called outside a retrace, and called a whole line into one.
    const pc::Ticks entries[] = {0, 413 * pc::TICKS_PER_LINE + 5 * pc::TICKS_PER_DOT};
    for (const pc::Ticks entry : entries) {
        const pc::Ticks frame_start = mode_set +
                                      static_cast<pc::Ticks>(m.retraces_since_mode_set()) * pc::TICKS_PER_FRAME;
        m.idle(frame_start + entry - m.now());
        const uint64_t retraces = m.retraces_since_mode_set();
        const bool inside = (m.input_status() & 0x08) != 0;
        EXPECT_EQ(inside, entry != 0);
        wait_for_retrace();
        EXPECT_EQ(m.retraces_since_mode_set(), retraces + 1) << "entry " << entry;
        // Retrace n + 1 starts on line 412 of the n-th CRTC frame after the mode set.
        const pc::Ticks retrace_start = mode_set + static_cast<pc::Ticks>(retraces) * pc::TICKS_PER_FRAME +
                                        412 * pc::TICKS_PER_LINE;
        if (GetParam() == pc::Timing::instant) {
            // The poll that saw the retrace lasts until the bit falls again.
            EXPECT_EQ(m.now(), retrace_start + 2 * pc::TICKS_PER_LINE);
        } else {
            // Returned with the first poll that ended in the retrace.
            EXPECT_GE(m.now(), retrace_start);
            EXPECT_LT(m.now(), retrace_start + poll);
        }
    }
}

// What the frame hook saw over a run.
struct Observed {
    std::vector<uint64_t> numbers;
    std::vector<pc::FrameCounters> periods; // the period ending at each frame's retrace
    int bad_dac = 0;                        // frames after which the DAC was not as loaded
    bool mode_and_interrupts_ok = true;     // mode 0x0D, interrupts off, at every frame
    int wrong_indicator = 0;                // frames whose colour 0 was off on row 0 or 199
};

// x of the first pixel of colour index 0 in `row` of the page at `start`, or -1.
int first_background(const pc::Machine& m, uint16_t start, int row) {
    for (int x = 0; x < 320; ++x) {
        const uint16_t address = static_cast<uint16_t>(start + 40 * row + x / 8);
        int index = 0;
        for (int p = 0; p < 4; ++p) {
            index |= ((m.plane_byte(p, address) >> (7 - x % 8)) & 1) << p;
        }
        if (index == 0) {
            return x;
        }
    }
    return -1;
}

TEST_P(SpineTest, OnlySpacePressEndsTheLoopAtTheNextPollOneReadAFrame) {
    // Every code but Space's press, Space's release 0xB9 among them, one a frame;
    // then Space.
    std::vector<uint8_t> script;
    for (int code = 0; code < 256; ++code) {
        if (code != SPACE_SCAN_CODE) {
            script.push_back(static_cast<uint8_t>(code));
        }
    }
    script.push_back(SPACE_SCAN_CODE);

    Observed seen;
    uint16_t shown = 0; // the start address latched at the previous retrace
    m.set_frame_hook([&](const pc::Frame& frame) {
        // Frame-time indicator: each turn composes from just after a retrace for
        // most of a frame under the ISA timings, so row 0 shows colour 0 grey; row
        // 199, scanned last, shows it black. Nothing takes time under instant.
        const bool isa = GetParam() == pc::Timing::isa8 || GetParam() == pc::Timing::isa16;
        const int top = first_background(m, shown, 0), bottom = first_background(m, shown, 199);
        if (frame.number >= 2 && top >= 0 && bottom >= 0) {
            const bool top_ok = GetParam() == pc::Timing::vlb || frame.pixels[top] == (isa ? 0x414141u : 0u);
            seen.wrong_indicator += !top_ok || frame.pixels[199 * 320 + bottom] != 0u;
        }
        shown = m.crtc().latched_start_address;

        seen.numbers.push_back(frame.number);
        seen.periods.push_back(m.last_frame_counters());
        seen.mode_and_interrupts_ok &= m.video_mode() == adapter::VIDEO_MODE_320X200X16 && !m.interrupts_enabled();
        // Each frame's loop turn is over by its retrace: colour 0 is black again
        // and nothing above entry 15 has moved.
        bool ok = dac(0) == Rgb{0, 0, 0};
        for (int e = 1; e < 256; ++e) {
            const Rgb loaded = e < 8    ? Rgb{uint8_t(8 * e), uint8_t(8 * e), uint8_t(8 * e)}
                               : e < 16 ? Rgb{0, 0, 0}
                                        : pc::default_dac_palette()[e];
            ok &= dac(e) == loaded;
        }
        seen.bad_dac += !ok;
        const size_t k = seen.numbers.size() - 1;
        if (k < script.size()) {
            m.deliver_scan_code(script[k]);
        }
    });

    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(m.exit_code(), 0);
    EXPECT_EQ(m.video_mode(), 0x03);
    EXPECT_TRUE(m.interrupts_enabled());
    EXPECT_TRUE(seen.mode_and_interrupts_ok);
    EXPECT_EQ(seen.bad_dac, 0);
    EXPECT_EQ(seen.wrong_indicator, 0);
    EXPECT_EQ(dac(0), (Rgb{0, 0, 0})); // the last frame finished before the exit

    // Space arrived with the last frame; the turn after that retrace read it and left.
    const uint64_t frames = script.size();
    ASSERT_EQ(seen.numbers.size(), frames);
    for (uint64_t k = 0; k < frames; ++k) {
        ASSERT_EQ(seen.numbers[k], k + 1);
    }
    EXPECT_EQ(m.retraces_since_mode_set(), frames + 1);
    // One key read a turn: each period from the second retrace on holds one turn.
    for (size_t k = 0; k < seen.periods.size(); ++k) {
        const pc::FrameCounters& c = seen.periods[k];
        ASSERT_EQ(c.port_reads - c.status_reads, 1u) << "period ending with frame " << k + 1;
    }
}

TEST_P(SpineTest, ACodeLeftFromBeforeTheStartIsWhatTheFirstPollReads) {
    int frames = 0;
    m.set_frame_hook([&](const pc::Frame&) { ++frames; });
    m.deliver_scan_code(SPACE_SCAN_CODE); // held down while the program started
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(m.retraces_since_mode_set(), 1u); // one turn of the loop, complete
    EXPECT_EQ(dac(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(page_state.draw_page, adapter::PAGE_1);
    EXPECT_EQ(m.video_mode(), 0x03);
    EXPECT_TRUE(m.interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(Timings, SpineTest, testing::ValuesIn(TIMINGS), timing_label);

} // namespace
} // namespace control_test
