// The grey palette and the frame-time indicator: what the DAC holds, and which
// rows of a delivered frame show colour 0 grey.
#include <vector>

#include "spine.hpp"

namespace control_test {
namespace {

class PaletteTest : public ::testing::Test, protected BoundMachine {
protected:
    PaletteTest() : BoundMachine(pc::Timing::isa8) { start_display(); }
};

TEST_F(PaletteTest, LoadPaletteWritesTheRampToEntries0To15Only) {
    // A DAC caught halfway through an entry: the palette still lands where it should.
    adapter::out_byte(adapter::DAC_WRITE_INDEX, 200);
    adapter::out_byte(adapter::DAC_DATA, 1);
    const auto before = m.dac().entries;
    load_palette();
    for (int e = 0; e < 16; ++e) {
        const uint8_t level = e < 8 ? static_cast<uint8_t>(8 * e) : 0;
        EXPECT_EQ(dac(e), (Rgb{level, level, level})) << e;
    }
    for (int e = 16; e < 256; ++e) {
        ASSERT_EQ(dac(e), before[e]) << e;
    }
    EXPECT_EQ(m.counters().port_writes, 2u + 64u); // the index before each entry
}

TEST_F(PaletteTest, SetGreyEntryChangesItsEntryAlone) {
    load_palette();
    for (int index = 0; index < 16; ++index) {
        for (const uint8_t level : {uint8_t{0}, BUSY_GREY, uint8_t{63}}) {
            const auto before = m.dac().entries;
            set_grey_entry(static_cast<uint8_t>(index), level);
            for (int e = 0; e < 256; ++e) {
                const Rgb expected = e == index ? Rgb{level, level, level} : before[e];
                ASSERT_EQ(dac(e), expected) << "index " << index << " level " << int(level) << " entry " << e;
            }
            EXPECT_EQ(m.dac().component, 0); // a whole entry: the next write starts at red
        }
    }
}

// The frame loop's turn, step by step as the program takes it, with the clock
// read around the two writes of colour 0; the frames it shows are checked against
// those times alone.
class IndicatorTest : public SpineTest {
protected:
    struct Busy {
        pc::Ticks grey_done, black_done; // when each write of entry 0 was done
    };
    std::vector<Busy> busy;
};

TEST_P(IndicatorTest, ColourZeroIsGreyExactlyOnRowsScannedWhileComposing) {
    constexpr uint32_t GREY = 0x414141; // level 16 widened
    constexpr int FRAMES = 6;
    adapter::disable_interrupts();
    start_display();
    const pc::Ticks mode_set = m.now();
    load_palette();
    install_pattern_row();

    uint16_t shown = 0; // start address latched at the previous retrace: the page on screen
    int checked = 0, grey_rows = 0;
    m.set_frame_hook([&](const pc::Frame& frame) {
        for (int row = 0; row < 200; ++row) {
            // Line 2 * row of frame n began n whole frames after the mode set.
            const pc::Ticks scanned = mode_set + static_cast<pc::Ticks>(frame.number) * pc::TICKS_PER_FRAME +
                                      2 * row * pc::TICKS_PER_LINE;
            // The DAC writes entry 0 with its third component, so each write
            // takes effect when it is done, never halfway.
            bool grey = false;
            for (const Busy& b : busy) {
                grey |= scanned > b.grey_done && scanned <= b.black_done;
            }
            grey_rows += grey;
            for (int x = 0; x < 320; ++x) {
                const uint16_t address = static_cast<uint16_t>(shown + 40 * row + x / 8);
                int index = 0;
                for (int p = 0; p < 4; ++p) {
                    index |= ((m.plane_byte(p, address) >> (7 - x % 8)) & 1) << p;
                }
                if (index != 0) {
                    continue;
                }
                const uint32_t pixel = frame.pixels[row * 320 + x];
                ASSERT_EQ(pixel, grey ? GREY : 0u) << "frame " << frame.number << " row " << row;
            }
        }
        ++checked;
        shown = m.crtc().latched_start_address;
    });

    for (int turn = 0; turn < FRAMES; ++turn) {
        wait_for_retrace();
        flip_pages();
        Busy b{};
        set_grey_entry(0, BUSY_GREY);
        b.grey_done = m.now();
        compose_frame(page_state.draw_page);
        set_grey_entry(0, 0);
        b.black_done = m.now();
        busy.push_back(b);
        advance_phase();
    }
    wait_for_retrace();
    EXPECT_EQ(checked, FRAMES); // frame n shows while turn n composes
    if (GetParam() == pc::Timing::instant) {
        EXPECT_EQ(grey_rows, 0); // composing takes no time: no row sees it
    } else {
        EXPECT_GT(grey_rows, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Timings, IndicatorTest, testing::ValuesIn(TIMINGS), timing_label);

} // namespace
} // namespace control_test
