// Program control: start-up, the frame loop and shut-down; pacing by vertical
// retrace with double-buffered page flipping; the palette and the frame-time
// indicator.
#pragma once

#include <stdint.h>

// ---- effect.cpp ----------------------------------------------------------------

constexpr uint8_t SPACE_SCAN_CODE = 0x39; // Space pressed, as port 0x60 gives it

// The entry point. Reads no command line, environment or file; never returns:
// it ends the process with exit code 0 once Space has been pressed.
[[noreturn]] void run_effect();

// ---- pacing.cpp ----------------------------------------------------------------

// Which page is drawn and which shown, and the CRTC start words the flips write.
// A start word is an index/value pair for one word write to the CRTC index port:
// index 0x0C (Start Address High) in the low byte, the high byte of the page's
// adapter offset in the high byte.
struct PageState {
    uint16_t draw_page;       // segment of the page drawn during the current frame
    uint16_t shown_page;      // segment of the other page
    uint16_t start_word_now;  // written by the next flip
    uint16_t start_word_next; // written by the flip after that
};

constexpr uint16_t PAGE_0 = 0xA000; // adapter offset 0x0000, start-address high byte 0x00
constexpr uint16_t PAGE_1 = 0xA800; // adapter offset 0x8000, start-address high byte 0x80
constexpr PageState INITIAL_PAGE_STATE = {PAGE_0, PAGE_1, 0x800C, 0x000C};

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

void load_palette();                              // DAC entries 0 to 15, at start-up
void set_grey_entry(uint8_t index, uint8_t level); // DAC entry index <- (level, level, level)
