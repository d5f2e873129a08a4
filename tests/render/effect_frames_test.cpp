// The whole effect on the emulated PC, seen as the beam shows it: frame n shows
// the page composed during frame n - 1, phase 12 (n - 2), with the background grey
// over the rows scanned while frame n's own page was being composed.
#include "figure.hpp"

#include <map>
#include <memory>
#include <set>

#include "control/effect.hpp"

namespace render_test {
namespace {

// A grey level of the palette, as the DAC shows it: 6 bits widened to 8.
uint32_t grey(int level) {
    const uint32_t v = static_cast<uint32_t>(level << 2 | level >> 4);
    return v << 16 | v << 8 | v;
}

// Runs the effect until frame `last` has been shown, then presses Space; keeps
// every frame, or those that `keep` names.
std::map<uint64_t, std::unique_ptr<pc::Frame>> run_frames(pc::Timing timing, uint64_t last,
                                                          const std::set<uint64_t>& keep = {}) {
    std::map<uint64_t, std::unique_ptr<pc::Frame>> frames;
    auto machine = std::make_unique<pc::Machine>(timing);
    machine->set_frame_hook([&](const pc::Frame& frame) {
        if (keep.empty() || keep.count(frame.number)) {
            frames[frame.number] = std::make_unique<pc::Frame>(frame);
        }
        if (frame.number == last) {
            machine->deliver_scan_code(SPACE_SCAN_CODE);
        }
    });
    adapter::bind(*machine);
    try {
        run_effect();
    } catch (const pc::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    return frames;
}

// Checks a frame against the figure at `figure_phase` and returns how many rows,
// from the top, show the background grey; below them it must be black.
int check_frame(const pc::Frame& frame, int figure_phase) {
    const Picture figure = expected_figure(figure_phase);
    int grey_rows = 0;
    for (int r = 0; r < HEIGHT; ++r) {
        bool row_grey = false;
        bool row_black = false;
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t pixel = frame.pixels[r * WIDTH + x];
            if (figure[r][x] != 0) {
                EXPECT_EQ(pixel, grey(8 * figure[r][x])) << "row " << r << " x " << x;
            } else if (pixel == grey(BUSY_GREY)) {
                row_grey = true;
            } else {
                EXPECT_EQ(pixel, 0u) << "row " << r << " x " << x;
                row_black = true;
            }
        }
        EXPECT_FALSE(row_grey && row_black) << "row " << r << " changes colour mid-row";
        if (row_grey) {
            EXPECT_EQ(grey_rows, r) << "the grey band is not one block from the top";
            grey_rows = r + 1;
        }
    }
    return grey_rows;
}

TEST(EffectFrames, EachFrameShowsTheFigureOfTheFrameBeforeUnderTheFrameTimeBand) {
    const auto frames = run_frames(pc::Timing::isa8, 8);
    ASSERT_EQ(frames.count(8), 1u);
    for (uint64_t n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const int grey_rows = check_frame(*frames.at(n), static_cast<int>(12 * (n - 2) % 2048));
        // At 1 us per bus operation composing takes about 12 ms of the 14.3 ms frame.
        EXPECT_GT(grey_rows, 150);
        EXPECT_LT(grey_rows, 190);
    }
}

TEST(EffectFrames, ARowScannedBetweenTheBlackWritesRedAndBlueStaysGrey) {
    // At isa8 these frames of the 512 start row 171's scan line after entry 0's
    // red component went to 0 and before its blue did. The DAC holds red and green
    // until blue, as a VGA does, so the row shows the grey entry 0 still has: the
    // band ends one row lower, and no row is the part-written dark blue.
    const std::set<uint64_t> caught = {57, 177, 186, 349};
    const auto frames = run_frames(pc::Timing::isa8, 349, caught);
    for (const uint64_t n : caught) {
        SCOPED_TRACE(n);
        EXPECT_EQ(check_frame(*frames.at(n), static_cast<int>(12 * (n - 2) % 2048)), 172);
    }
}

TEST(EffectFrames, InstantTimingShowsNoFrameTimeBand) {
    const auto frames = run_frames(pc::Timing::instant, 4);
    for (uint64_t n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(check_frame(*frames.at(n), static_cast<int>(12 * (n - 2))), 0);
    }
}

} // namespace
} // namespace render_test
