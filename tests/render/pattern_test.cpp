// The pattern row as start-up installs it.
#include "figure.hpp"

namespace render_test {
namespace {

using PatternRowTest = MachineTest;

// Plane 0, 1, 2 of pattern bytes 0 to 8, as documented.
constexpr uint8_t DOCUMENTED_PATTERN[9][3] = {
    {0xD5, 0x33, 0x0F}, {0xAB, 0xCC, 0xF0}, {0xD5, 0xE6, 0xF8}, {0x6A, 0xF3, 0xFC}, {0xB5, 0x79, 0xFE},
    {0x5A, 0x3C, 0xFF}, {0xAD, 0x9E, 0x7F}, {0x56, 0xCF, 0x3F}, {0xAB, 0x67, 0x1F},
};

TEST_F(PatternRowTest, InstallsTheDocumentedBytesInRow200OfBothPagesAndNothingElse) {
    const pc::FrameCounters before = machine.counters();
    install_pattern_row();
    const pc::FrameCounters& after = machine.counters();
    EXPECT_EQ(after.memory_writes - before.memory_writes, 54u);
    EXPECT_EQ(after.memory_reads - before.memory_reads, 0u);
    EXPECT_EQ(after.port_writes - before.port_writes, 3u); // one Map Mask word per plane

    Window expected{}; // the mode set cleared everything
    for (const uint16_t page : PAGES) {
        for (int j = 0; j < 9; ++j) {
            for (int p = 0; p < 3; ++p) {
                expected[p][window_address(page, 8000 + j)] = DOCUMENTED_PATTERN[j][p];
            }
        }
    }
    EXPECT_EQ(first_difference(window(), expected), "");
}

TEST_F(PatternRowTest, EveryPatternByteShowsItsEightTubePixels) {
    install_pattern_row();
    // Byte 0 and 1: the tube unshifted; byte s + 1: pixels 8 - s to 15 - s.
    const int first_pixel[9] = {0, 8, 7, 6, 5, 4, 3, 2, 1};
    for (const uint16_t page : PAGES) {
        for (int j = 0; j < 9; ++j) {
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(colour(page, 200, 8 * j + k), PROFILE[first_pixel[j] + k])
                    << "page " << std::hex << page << std::dec << " byte " << j << " pixel " << k;
            }
        }
    }
}

} // namespace
} // namespace render_test
