// The effect with its copies made plane by plane through the CPU instead of by
// the latches: what the latches save.
#include "whatif/whatif.hpp"

#include "adapter/adapter.hpp"
#include "control/effect.hpp"
#include "render/render.hpp"

using namespace adapter;

namespace {

constexpr uint16_t BAND_BYTES = 4 * ROW_BYTES;     // 160: one band, and one mirror block
constexpr uint16_t LAST_BAND_COPY = 7 * ROW_BYTES; // 280: band 17's row into rows 69 to 75
constexpr uint16_t MIRROR_OFFSET = 75 * ROW_BYTES; // 3000: the first row below the centre band
constexpr int LAST_BAND = BAND_COUNT - 1;

// Copies count bytes from `from` to `to` within page without the latches: for
// each plane the tube has (plane 3 is 0 throughout and stays so), Read Map
// Select makes a read return that plane's byte and Map Mask lets a write reach
// that plane alone, so each byte of each plane is one read and one write of the
// CPU's own. In write mode 0 with function replace the byte written is the byte
// read. Ascending, as the latched copy is, so a row copied 40 bytes on is the
// source of the next, plane by plane.
void plane_copy(uint16_t page, uint16_t from, uint16_t to, uint16_t count) {
    for (uint8_t plane = 0; plane < TUBE_PLANES; ++plane) {
        write_indexed(GC_INDEX, GC_READ_MAP, plane);
        set_map_mask(static_cast<uint8_t>(1 << plane));
        for (uint16_t i = 0; i < count; ++i) {
            write_memory(page, static_cast<uint16_t>(to + i), read_memory(page, static_cast<uint16_t>(from + i)));
        }
    }
    set_map_mask(MAP_MASK_ALL);
}

// compose_frame, with plane_copy where it makes latched copies.
void compose_without_latches(uint16_t draw_page) {
    mark(MARK_CLEAR);
    set_map_mask(MAP_MASK_ALL);
    for (uint16_t offset = 0; offset < ROW_BYTES; offset += 2) {
        write_memory_word(draw_page, offset, 0);
    }

    for (int k = 0; k < BAND_COUNT; ++k) {
        const PositionEntry& position = POSITION_TABLE.entries[band_entry(phase, k)];
        const uint16_t row = static_cast<uint16_t>(BAND_BYTES * k);

        mark(MARK_DRAWER, static_cast<uint16_t>(k), position.drawer_selector / DRAWER_SELECTOR_STEP);
        draw_tube(draw_page, position.drawer_selector, static_cast<uint16_t>(row + position.byte_column));

        // The drawer leaves write mode 1, in which a write takes the latches, not
        // the byte the CPU read: back to write mode 0 for the copy.
        mark(MARK_BAND_COPY, static_cast<uint16_t>(k), k < LAST_BAND ? BAND_BYTES : LAST_BAND_COPY);
        set_write_mode(GC_WRITE_MODE_0);
        plane_copy(draw_page, row, static_cast<uint16_t>(row + ROW_BYTES), k < LAST_BAND ? BAND_BYTES : LAST_BAND_COPY);
    }

    mark(MARK_MIRROR);
    for (int j = 0; j < LAST_BAND; ++j) {
        plane_copy(draw_page, static_cast<uint16_t>(BAND_BYTES * (LAST_BAND - 1 - j)),
                   static_cast<uint16_t>(MIRROR_OFFSET + BAND_BYTES * j), BAND_BYTES);
    }
}

} // namespace

void run_no_latches() {
    page_state = INITIAL_PAGE_STATE;
    phase = 0;

    disable_interrupts();
    set_video_mode(VIDEO_MODE_320X200X16);
    load_palette();
    install_pattern_row();

    for (;;) {
        wait_for_retrace();
        mark(MARK_FRAME_START, phase);
        flip_pages();
        set_grey_entry(0, BUSY_GREY);
        compose_without_latches(page_state.draw_page);
        set_grey_entry(0, 0);
        advance_phase();
        if (in_byte(KEYBOARD_DATA) == SPACE_SCAN_CODE) {
            break;
        }
    }

    enable_interrupts();
    set_video_mode(VIDEO_MODE_TEXT_80X25);
    terminate(0);
}
