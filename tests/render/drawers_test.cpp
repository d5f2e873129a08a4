// The eight drawers: pixels, untouched surroundings, register state handed on and
// the cost of each call.
#include "figure.hpp"

namespace render_test {
namespace {

class DrawerTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        install_pattern_row();
    }

    // The state the composer hands every drawer: write mode 0, function replace.
    void prepare() {
        adapter::set_write_mode(adapter::GC_WRITE_MODE_0);
        adapter::set_function(adapter::GC_FUNCTION_REPLACE);
    }

    // Puts the tube's pixels at pixel x of `row` into a window image. The page is
    // addressed linearly, so a tube reaching past pixel 319 continues in the next
    // row, as the drawers' right byte does.
    static void put_tube(Window& w, uint16_t page, int row, int x) {
        for (int t = 0; t < 16; ++t) {
            const int pixel = ROW_BYTES * 8 * row + x + t;
            const uint16_t address = window_address(page, pixel / 8);
            const uint8_t bit = static_cast<uint8_t>(0x80 >> pixel % 8);
            for (int p = 0; p < PLANES; ++p) {
                w[p][address] = static_cast<uint8_t>((PROFILE[t] >> p & 1) ? w[p][address] | bit
                                                                           : w[p][address] & ~bit);
            }
        }
    }
};

// The documented length of each shift's edge record; a shifted drawer makes one
// read and one write per edge byte beyond the two masks, plus two AND writes and
// one latched copy.
constexpr int EDGE_RECORD_LENGTH[8] = {0, 6, 6, 7, 6, 7, 6, 6};

TEST_F(DrawerTest, EveryShiftAtEveryColumnDrawsExactlyTheTubeOverABusyPage) {
    constexpr int ROW = 99;
    uint32_t seed = 0;
    for (const uint16_t page : PAGES) {
        for (int shift = 0; shift < 8; ++shift) {
            // Column 38 with a shift spills the right byte into the next row's first byte.
            for (int column = 0; column <= 38; ++column) {
                SCOPED_TRACE(testing::Message()
                             << "page " << std::hex << page << std::dec << " shift " << shift << " column " << column);
                fill_busy(page, ++seed);
                prepare();
                Window expected = window();
                put_tube(expected, page, ROW, 8 * column + shift);

                const pc::FrameCounters before = machine.counters();
                draw_tube(page, static_cast<uint16_t>(8 * shift), static_cast<uint16_t>(ROW_BYTES * ROW + column));
                const pc::FrameCounters& after = machine.counters();

                ASSERT_EQ(first_difference(window(), expected), "");
                EXPECT_EQ(machine.sequencer().map_mask, 0x0F);
                EXPECT_EQ(machine.graphics().function, 0); // replace
                EXPECT_EQ(machine.graphics().write_mode, 1);

                const uint64_t accesses = shift == 0 ? 2 : EDGE_RECORD_LENGTH[shift] + 1;
                EXPECT_EQ(after.memory_reads - before.memory_reads, accesses);
                EXPECT_EQ(after.memory_writes - before.memory_writes, accesses);
                EXPECT_EQ(after.port_writes - before.port_writes, shift == 0 ? 2u : 9u);
            }
        }
    }
}

TEST_F(DrawerTest, ATubeOverAnEarlierTubeReplacesExactlyItsOwnPixels) {
    constexpr uint16_t PAGE = adapter::PAGE_1;
    constexpr int ROW = 30;
    constexpr int FIRST = 150;
    uint32_t seed = 1000;
    for (int offset = -15; offset <= 15; ++offset) {
        SCOPED_TRACE(offset);
        fill_busy(PAGE, ++seed);
        Window expected = window();
        put_tube(expected, PAGE, ROW, FIRST);
        put_tube(expected, PAGE, ROW, FIRST + offset);
        for (const int x : {FIRST, FIRST + offset}) {
            prepare();
            draw_tube(PAGE, static_cast<uint16_t>(x % 8 * 8), static_cast<uint16_t>(ROW_BYTES * ROW + x / 8));
        }
        ASSERT_EQ(first_difference(window(), expected), "");
    }
}

} // namespace
} // namespace render_test
