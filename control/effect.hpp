// Program control: start-up, the frame loop and shut-down; pacing by vertical
// retrace with double-buffered page flipping; the palette and the frame-time
// indicator.
#pragma once

#include <stdint.h>

#include "adapter/adapter.hpp"

// ---- effect.cpp ----------------------------------------------------------------

constexpr uint8_t SPACE_SCAN_CODE = 0x39; // Space pressed, as port 0x60 gives it

// The entry point. Reads no command line, environment or file; never returns:
// it ends the process with exit code 0 once Space has been pressed.
[[noreturn]] void run_effect();

// ---- pacing.cpp ----------------------------------------------------------------

// Which page is drawn and which shown, and the CRTC start words the flips write.
// A start word is an index/value pair for one word write to the CRTC index port:
// Start Address High in the low byte, the high byte of the page's offset in the
// high byte. Start Address Low stays 0 from the mode set, as both offsets' low
// bytes are.
struct PageState {
    uint16_t draw_page;       // segment of the page drawn during the current frame
    uint16_t shown_page;      // segment of the other page
    uint16_t start_word_now;  // written by the next flip
    uint16_t start_word_next; // written by the flip after that
};

constexpr uint16_t start_word(uint16_t page_offset) {
    return adapter::indexed_word(adapter::CRTC_START_HIGH, static_cast<uint8_t>(page_offset >> 8));
}
static_assert((adapter::PAGE_0_OFFSET & 0xFF) == 0 && (adapter::PAGE_1_OFFSET & 0xFF) == 0);

// The mode set shows page 0, so page 1 is drawn first and the first flip shows it.
constexpr PageState INITIAL_PAGE_STATE = {adapter::PAGE_0, adapter::PAGE_1, start_word(adapter::PAGE_1_OFFSET),
                                          start_word(adapter::PAGE_0_OFFSET)};
static_assert(INITIAL_PAGE_STATE.start_word_now == 0x800C && INITIAL_PAGE_STATE.start_word_next == 0x000C);

extern PageState page_state;

// Returns at the start of a vertical retrace; if one is already in progress, at
// the start of the next one.
void wait_for_retrace();

// Exchanges the pages and writes the start word. Call right after
// wait_for_retrace(): the adapter takes the new start address up at the next
// retrace, when the page drawn in this frame is complete.
void flip_pages();

// ---- palette.cpp ----------------------------------------------------------------

// 16 DAC entries of red, green, blue, each a 6-bit level.
struct Palette {
    uint8_t entries[16][3];
};

constexpr uint8_t BUSY_GREY = 16; // colour 0 while a frame is being drawn

extern const Palette PALETTE;

void load_palette();                               // DAC entries 0 to 15, at start-up
void set_grey_entry(uint8_t index, uint8_t level); // DAC entry index <- (level, level, level)
