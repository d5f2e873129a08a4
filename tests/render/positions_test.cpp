// The position table and the phase.
#include "figure.hpp"

#include <set>

namespace render_test {
namespace {

// Checks the position table against tube_x, which computes the sine at run time, then steps the
// phase through a full cycle. An entry holds x as x / 8 in byte_column and 8 * (x % 8) in
// drawer_selector, so x = 153 gives 19 and 8. The phase is shared state that advance_phase changes
// in place, so its test sets it to 0 first.
TEST(PositionTable, EveryEntryIsTheFormulaSplitIntoByteAndDrawer) {
    for (int i = 0; i < POSITION_ENTRIES; ++i) {
        const PositionEntry& entry = POSITION_TABLE.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entry.drawer_selector % 8, 0);
        EXPECT_LT(entry.drawer_selector, 64);
        EXPECT_LE(entry.byte_column, 38);
        EXPECT_EQ(8 * entry.byte_column + entry.drawer_selector / 8, tube_x(i));
    }
}

TEST(PositionTable, TellingRows) {
    struct Row {
        int i, x, byte_column, drawer_selector;
    };
    const Row rows[] = {
        {0, 153, 19, 8}, {1, 154, 19, 16},  {128, 305, 38, 8}, {256, 153, 19, 8},
        {384, 1, 0, 8},  {512, 152, 19, 0}, {640, 305, 38, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.i);
        EXPECT_EQ(tube_x(row.i), row.x);
        EXPECT_EQ(POSITION_TABLE.entries[row.i].byte_column, row.byte_column);
        EXPECT_EQ(POSITION_TABLE.entries[row.i].drawer_selector, row.drawer_selector);
    }
}

// Each step adds 12 modulo 2048, which is 3 modulo 512 in units of 4; 3 and 512 share no factor,
// so no value repeats before frame 512.
TEST(Phase, VisitsEveryMultipleOf4AndReturnsToZeroAfterExactly512Frames) {
    phase = 0;
    std::set<uint16_t> seen;
    int highest_entry = 0;
    for (int frame = 1; frame <= 512; ++frame) {
        // Recorded before the step, so the starting 0 counts among the 512 values.
        seen.insert(phase);
        highest_entry = std::max(highest_entry, phase / 4 + 4 * (BAND_COUNT - 1));
        advance_phase();
        if (frame == 171) {
            EXPECT_EQ(phase, 4); // 2040 + 12 masked, not 0
        }
        if (frame < 512) {
            EXPECT_NE(phase, 0) << "after " << frame << " frames";
        }
        EXPECT_EQ(phase % 4, 0);
        EXPECT_LT(phase, 2048);
    }
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(seen.size(), 512u);
    EXPECT_EQ(highest_entry, 579); // band 17 at phase 2044; nothing at or beyond 580
}

} // namespace
} // namespace render_test
