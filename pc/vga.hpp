// The PC's register vocabulary: every port, register index, field mask and status
// bit that the effect or the emulated PC uses, by register block, with the bit
// layout beside each. Freestanding (<stdint.h> only): TUBES.COM, the emulated PC,
// the run layer and the tests all name the hardware from this one header.
//
// Index/data pairs: a write to the index port selects a register, which stays
// selected for any number of data-port accesses. A 16-bit write to the index port
// does both at once, its low byte the index and its high byte the value (a word
// to port p puts its high byte on p + 1); indexed_word() builds that word.
#pragma once

#include <stdint.h>

namespace vga {

constexpr uint16_t indexed_word(uint8_t index, uint8_t value) { return static_cast<uint16_t>(value << 8 | index); }

// ---- Sequencer --------------------------------------------------------------------
constexpr uint16_t SEQ_INDEX = 0x3C4;
constexpr uint16_t SEQ_DATA = 0x3C5;
constexpr uint8_t SEQ_MAP_MASK = 0x02; // Map Mask, bits 0-3: bit p enables CPU writes to plane p
constexpr uint8_t MAP_MASK_PLANE_0 = 0x01;
constexpr uint8_t MAP_MASK_PLANE_1 = 0x02;
constexpr uint8_t MAP_MASK_PLANE_2 = 0x04;
constexpr uint8_t MAP_MASK_PLANE_3 = 0x08;
constexpr uint8_t MAP_MASK_ALL = 0x0F; // all four planes; also the register's field mask

// ---- Graphics controller ----------------------------------------------------------
constexpr uint16_t GC_INDEX = 0x3CE;
constexpr uint16_t GC_DATA = 0x3CF;
constexpr uint8_t GC_SET_RESET = 0x00;        // Set/Reset, bits 0-3: the byte each plane gets where enabled
constexpr uint8_t GC_ENABLE_SET_RESET = 0x01; // Enable Set/Reset, bits 0-3: planes taking Set/Reset, not CPU data
constexpr uint8_t GC_COLOR_COMPARE = 0x02;    // Color Compare, bits 0-3: the colour read mode 1 looks for
constexpr uint8_t GC_DATA_ROTATE = 0x03;      // Data Rotate/Function Select, bits 0-2 rotate, bits 3-4 function
constexpr uint8_t GC_READ_MAP = 0x04;         // Read Map Select, bits 0-1: the plane read mode 0 returns
constexpr uint8_t GC_MODE = 0x05;             // Graphics Mode, bits 0-1 write mode, bit 3 read mode
constexpr uint8_t GC_MISC = 0x06;             // Miscellaneous: memory map and chaining
constexpr uint8_t GC_COLOR_DONT_CARE = 0x07;  // Color Don't Care, bits 0-3: planes read mode 1 compares
constexpr uint8_t GC_BIT_MASK = 0x08;         // Bit Mask: bit b clear keeps the latch's bit b

constexpr uint8_t GC_PLANES = 0x0F;       // the one-bit-per-plane registers (0x00, 0x01, 0x02, 0x07)
constexpr uint8_t GC_ROTATE_COUNT = 0x07; // Data Rotate bits 0-2: CPU data rotated right by this
constexpr uint8_t GC_FUNCTION = 0x18;     // Data Rotate bits 3-4: how data meets the latches
constexpr int GC_FUNCTION_SHIFT = 3;
constexpr uint8_t GC_FUNCTION_REPLACE = 0x00;
constexpr uint8_t GC_FUNCTION_AND = 0x08;
constexpr uint8_t GC_FUNCTION_OR = 0x10;
constexpr uint8_t GC_FUNCTION_XOR = 0x18;
constexpr uint8_t GC_READ_MAP_PLANE = 0x03; // Read Map Select bits 0-1
constexpr uint8_t GC_WRITE_MODE = 0x03;     // Graphics Mode bits 0-1
constexpr uint8_t GC_WRITE_MODE_0 = 0x00;   // CPU data through rotate, set/reset, function, bit mask
constexpr uint8_t GC_WRITE_MODE_1 = 0x01;   // each enabled plane receives its latch
constexpr uint8_t GC_WRITE_MODE_2 = 0x02;   // bit p of the CPU byte fills plane p
constexpr uint8_t GC_WRITE_MODE_3 = 0x03;   // Set/Reset, the rotated CPU byte narrowing the bit mask
constexpr uint8_t GC_READ_MODE = 0x08;      // Graphics Mode bit 3: 0 one plane, 1 colour compare
constexpr int GC_READ_MODE_SHIFT = 3;

// ---- CRT controller -----------------------------------------------------------------
constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;
constexpr uint8_t CRTC_START_HIGH = 0x0C; // Start Address High: bits 8-15 of the start address
constexpr uint8_t CRTC_START_LOW = 0x0D;  // Start Address Low: bits 0-7

// ---- Attribute controller -----------------------------------------------------------
// One port for index and data: a flip-flop decides which a write is, and a read
// of Input Status #1 sets it back to index.
constexpr uint16_t ATTR_INDEX = 0x3C0; // write: index, then data, in turn; read: the index
constexpr uint16_t ATTR_DATA_READ = 0x3C1;
constexpr uint8_t ATTR_INDEX_MASK = 0x1F;         // index byte bits 0-4: the register
constexpr uint8_t ATTR_PALETTE_SOURCE = 0x20;     // index byte bit 5, Palette Address Source: set, the display on
constexpr uint8_t ATTR_PALETTE_ENTRIES = 16;      // Palette 0-15 at indices 0x00-0x0F: colour index -> DAC entry
constexpr uint8_t ATTR_PALETTE_LEVEL = 0x3F;      // a Palette register's bits 0-5
constexpr uint8_t ATTR_MODE_CONTROL = 0x10;       // Attribute Mode Control
constexpr uint8_t ATTR_OVERSCAN = 0x11;           // Overscan Color: the border's DAC entry
constexpr uint8_t ATTR_COLOR_PLANE_ENABLE = 0x12; // Color Plane Enable, bits 0-3: planes that reach the palette
constexpr uint8_t ATTR_HORIZONTAL_PAN = 0x13;     // Horizontal Pixel Panning
constexpr uint8_t ATTR_COLOR_SELECT = 0x14;       // Color Select, bits 0-3
constexpr uint8_t ATTR_PLANES = 0x0F;             // Color Plane Enable and Color Select bits 0-3
constexpr uint8_t ATTR_COLOR_SELECT_HIGH = 0x0C;  // Color Select bits 2-3: bits 6-7 of every DAC entry
constexpr int ATTR_COLOR_SELECT_HIGH_SHIFT = 4;   // ... shifted up to them

// ---- DAC --------------------------------------------------------------------------
// Each entry is three 6-bit levels, red, green, blue, loaded one data access at a
// time; after blue the index moves to the next entry.
constexpr uint16_t DAC_PEL_MASK = 0x3C6;    // ANDed with every colour index on its way in
constexpr uint16_t DAC_READ_INDEX = 0x3C7;  // write: the entry data reads start at; read: DAC state
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8; // write: the entry data writes start at
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint8_t DAC_LEVEL = 0x3F;         // bits 0-5 of a data byte
constexpr uint8_t DAC_STATE_READING = 0x03; // DAC state bits 0-1: 11 after a read index, 00 after a write index
constexpr uint8_t DAC_STATE_WRITING = 0x00;

// ---- Input Status #1 (read only) -----------------------------------------------------
// Reading it also sets the attribute flip-flop back to index.
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;
constexpr uint8_t STATUS_DISPLAY_INACTIVE = 0x01; // bit 0: horizontal or vertical blanking
constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08; // bit 3: vertical retrace in progress

// ---- Keyboard controller --------------------------------------------------------------
constexpr uint16_t KEYBOARD_DATA = 0x60; // the most recent scan code received

// ---- Display memory -------------------------------------------------------------------
// Mode 0x0D's 64 KiB window; each address is one byte in each of the four planes.
constexpr uint16_t VGA_SEGMENT = 0xA000;
constexpr uint32_t VGA_WINDOW_BASE = 0xA0000; // linear address of offset 0
constexpr uint32_t VGA_WINDOW_SIZE = 0x10000;
// The window as two pages of 32 KiB, shown in turn: each page's segment, and its
// offset in the planes, the start address that shows it.
constexpr uint16_t PAGE_0_OFFSET = 0x0000;
constexpr uint16_t PAGE_1_OFFSET = 0x8000;
constexpr uint16_t PAGE_0 = VGA_SEGMENT + PAGE_0_OFFSET / 16; // 0xA000
constexpr uint16_t PAGE_1 = VGA_SEGMENT + PAGE_1_OFFSET / 16; // 0xA800

// ---- BIOS and DOS -----------------------------------------------------------------
constexpr uint8_t BIOS_SET_VIDEO_MODE = 0x00; // INT 10h, AH: set the mode in AL
constexpr uint8_t VIDEO_MODE_TEXT_80X25 = 0x03;
constexpr uint8_t VIDEO_MODE_320X200X16 = 0x0D;
constexpr uint8_t DOS_TERMINATE = 0x4C; // INT 21h, AH: end the program with exit code AL

// A word written to an index port reaches the data port with its high byte.
static_assert(SEQ_DATA == SEQ_INDEX + 1 && GC_DATA == GC_INDEX + 1 && CRTC_DATA == CRTC_INDEX + 1 &&
              DAC_DATA == DAC_WRITE_INDEX + 1);

} // namespace vga
