// The band composer: one drawn row per band, the rest of the figure made by
// latched copies inside display memory.
//
// Band k's row (row 4k) is drawn over a copy of band k - 1's row, so it holds the
// tubes of bands 0 to k, the later in front. Copying the row down 40 bytes at a
// time, with the destination one row ahead of the source, makes every row written
// the source of the next: four rows per band, and the first row of the next band,
// where that band's tube is then drawn. The upper 75 rows are then mirrored below
// row 71 a band at a time, so the lower half costs copies only and the tubes come
// out nested, each shorter one in front.
#include "render/render.hpp"

#include "adapter/adapter.hpp"

using namespace adapter;

namespace {

constexpr int BAND_ROWS = 4;
constexpr uint16_t BAND_BYTES = BAND_ROWS * ROW_BYTES; // 160: one band, and one mirror block
constexpr uint16_t LAST_BAND_COPY = 7 * ROW_BYTES;     // 280: band 17's row into rows 69 to 75
constexpr uint16_t MIRROR_OFFSET = 75 * ROW_BYTES;     // 3000: the first row below the centre band
constexpr int LAST_BAND = BAND_COUNT - 1;

} // namespace

void compose_frame(uint16_t draw_page) {
    mark(MARK_CLEAR);
    set_map_mask(MAP_MASK_ALL);

    // Row 0 is the one row not made by a copy; it is cleared to colour 0 before band
    // 0's tube is drawn on it. Every other row of 0 to 142 is rewritten in full
    // below, so the page needs no other clearing.
    for (uint16_t offset = 0; offset < ROW_BYTES; offset += 2) {
        write_memory_word(draw_page, offset, 0);
    }

    for (int k = 0; k < BAND_COUNT; ++k) {
        const PositionEntry& position = POSITION_TABLE.entries[band_entry(phase, k)];
        const uint16_t row = static_cast<uint16_t>(BAND_BYTES * k);

        mark(MARK_DRAWER, static_cast<uint16_t>(k), position.drawer_selector / DRAWER_SELECTOR_STEP);
        draw_tube(draw_page, position.drawer_selector, static_cast<uint16_t>(row + position.byte_column));

        // Still in write mode 1 from the drawer. The copy also overwrites the byte a
        // tube at byte column 38 spills into the start of the next row.
        mark(MARK_BAND_COPY, static_cast<uint16_t>(k), k < LAST_BAND ? BAND_BYTES : LAST_BAND_COPY);
        latched_copy(draw_page, row, static_cast<uint16_t>(row + ROW_BYTES),
                     k < LAST_BAND ? BAND_BYTES : LAST_BAND_COPY);
        if (k < LAST_BAND) {
            set_write_mode(GC_WRITE_MODE_0); // the shifted drawers' AND and OR need it
        }
    }

    // Block j below the centre is band 16 - j. The first block replaces row 75,
    // which band 17's copy also wrote.
    mark(MARK_MIRROR);
    for (int j = 0; j < LAST_BAND; ++j) {
        latched_copy(draw_page, static_cast<uint16_t>(BAND_BYTES * (LAST_BAND - 1 - j)),
                     static_cast<uint16_t>(MIRROR_OFFSET + BAND_BYTES * j), BAND_BYTES);
    }
    set_write_mode(GC_WRITE_MODE_0);
}
