// The composer: the whole figure for every phase, its symmetry, the pattern row,
// the register state handed on and the per-frame cost.
#include "figure.hpp"

namespace render_test {
namespace {

class ComposeTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        install_pattern_row();
        for (const uint16_t page : PAGES) {
            pattern_rows[page == PAGES[1]] = row_bytes(page, 200);
        }
    }

    // A row's 40 bytes in all four planes.
    std::array<uint8_t, PLANES * ROW_BYTES> row_bytes(uint16_t page, int row) const {
        std::array<uint8_t, PLANES * ROW_BYTES> bytes{};
        for (int p = 0; p < PLANES; ++p) {
            for (int c = 0; c < ROW_BYTES; ++c) {
                bytes[p * ROW_BYTES + c] = machine.plane_byte(p, window_address(page, ROW_BYTES * row + c));
            }
        }
        return bytes;
    }

    std::array<std::array<uint8_t, PLANES * ROW_BYTES>, 2> pattern_rows{};
};

TEST_F(ComposeTest, EveryPhaseGivesTheFigureSymmetricAboutRow71) {
    // As the program does: page 0xA800 first, then alternating, the phase moving on
    // by 12 bytes a frame through all 512 of its values.
    for (int frame = 0; frame < 512; ++frame) {
        const uint16_t page = PAGES[frame % 2 == 0];
        const int drawn_phase = phase;
        SCOPED_TRACE(testing::Message() << "phase " << drawn_phase);
        compose_frame(page);

        const Picture expected = expected_figure(drawn_phase);
        const Picture actual = picture(page);
        ASSERT_EQ(first_different_row(actual, expected), -1);
        for (int d = 1; d <= 71; ++d) {
            ASSERT_EQ(row_bytes(page, 71 + d), row_bytes(page, 71 - d)) << "d " << d;
        }
        for (const uint16_t p : PAGES) {
            ASSERT_EQ(row_bytes(p, 200), pattern_rows[p == PAGES[1]]);
        }
        ASSERT_EQ(machine.sequencer().map_mask, 0x0F);
        ASSERT_EQ(machine.graphics().function, 0);
        ASSERT_EQ(machine.graphics().write_mode, 0);
        advance_phase();
    }
    EXPECT_EQ(phase, 0);
}

TEST_F(ComposeTest, BandZeroOfPhaseZeroRisesToTheRight) {
    compose_frame(adapter::PAGE_1);
    const int expected_x[3] = {153, 160, 167};
    for (int k = 0; k < 3; ++k) {
        // Band k's tube shows alone at its left rim in its own row: colour 1 at x,
        // and the pixel before it is colour 0 or an earlier tube, never this one.
        EXPECT_EQ(tube_x(4 * k), expected_x[k]);
        EXPECT_EQ(colour(adapter::PAGE_1, 4 * k, expected_x[k]), 1) << "band " << k;
        EXPECT_EQ(colour(adapter::PAGE_1, 4 * k, expected_x[k] + 7), 7) << "band " << k;
    }
    EXPECT_EQ(colour(adapter::PAGE_1, 0, 152), 0);
}

// A drawer at byte column 38 with a shift spills its right byte into the first byte
// of the next row; the band's row copy overwrites it. Each of these phases puts
// one band at entry 128, x = 305 (column 38, shift 1), on a page full of noise.
TEST_F(ComposeTest, NothingOfASpilledByteRemainsAndRowsBelow142AreNeverWritten) {
    constexpr uint16_t PAGE = adapter::PAGE_0;
    for (int band = 0; band < BAND_COUNT; ++band) {
        const int spill_phase = 4 * (128 - 4 * band);
        SCOPED_TRACE(testing::Message() << "band " << band << " phase " << spill_phase);
        fill_busy(PAGE, static_cast<uint32_t>(band + 1));
        const Picture noise = picture(PAGE);
        phase = static_cast<uint16_t>(spill_phase);
        adapter::set_write_mode(adapter::GC_WRITE_MODE_0);
        compose_frame(PAGE);

        Picture expected = expected_figure(spill_phase);
        for (int r = 143; r < HEIGHT; ++r) {
            expected[r] = noise[r];
        }
        ASSERT_EQ(first_different_row(picture(PAGE), expected), -1);
    }
}

TEST_F(ComposeTest, OperationCountsPerFrameAreTheDocumentedFigures) {
    constexpr int EDGE_RECORD_LENGTH[8] = {0, 6, 6, 7, 6, 7, 6, 6};
    constexpr uint64_t COPIES = 17 * 160 + 280 + 17 * 160; // 5720
    for (int frame = 0; frame < 512; ++frame) {
        SCOPED_TRACE(testing::Message() << "phase " << phase);
        uint64_t drawer_accesses = 0;
        uint64_t drawer_port_writes = 0;
        for (int k = 0; k < BAND_COUNT; ++k) {
            const int shift = tube_x(phase / 4 + 4 * k) % 8;
            drawer_accesses += shift == 0 ? 2 : EDGE_RECORD_LENGTH[shift] + 1;
            drawer_port_writes += shift == 0 ? 2 : 9;
        }
        const pc::FrameCounters before = machine.counters();
        compose_frame(PAGES[frame % 2 == 0]);
        const pc::FrameCounters& after = machine.counters();
        // The clear is 40 bytes; Map Mask once, write mode 0 after bands 0-16 and at the end.
        ASSERT_EQ(after.memory_writes - before.memory_writes, 40 + COPIES + drawer_accesses);
        ASSERT_EQ(after.memory_reads - before.memory_reads, COPIES + drawer_accesses);
        ASSERT_EQ(after.port_writes - before.port_writes, 1 + 17 + 1 + drawer_port_writes);
        ASSERT_EQ(after.port_reads - before.port_reads, 0u);
        advance_phase();
    }
}

} // namespace
} // namespace render_test
