// The effect's one view of the platform: VGA ports and display memory, the BIOS
// video service, DOS terminate, the keyboard controller and the interrupt flag.
//
// Both builds share this header. TUBES.COM implements the operations with inline
// asm (adapter/dos/); the Linux program binds them to the emulated PC
// (adapter/emulated.cpp). control/ and render/ include nothing else of the platform.
#pragma once

#include <stdint.h>

namespace adapter {

// ---- Ports, register indices and values -------------------------------------
// Index/data pairs are written as one 16-bit word to the index port: index in the
// low byte, value in the high byte (a word to port p puts its high byte on p + 1).

// Sequencer.
constexpr uint16_t SEQ_INDEX = 0x3C4;
constexpr uint16_t SEQ_DATA = 0x3C5;
constexpr uint8_t SEQ_MAP_MASK = 0x02;      // Map Mask: bit p enables writes to plane p
constexpr uint8_t MAP_MASK_PLANE_0 = 0x01;
constexpr uint8_t MAP_MASK_PLANE_1 = 0x02;
constexpr uint8_t MAP_MASK_PLANE_2 = 0x04;
constexpr uint8_t MAP_MASK_ALL = 0x0F;

// Graphics controller.
constexpr uint16_t GC_INDEX = 0x3CE;
constexpr uint16_t GC_DATA = 0x3CF;
constexpr uint8_t GC_DATA_ROTATE = 0x03;    // Data Rotate/Function Select: bits 0-2 rotate, bits 3-4 function
constexpr uint8_t GC_FUNCTION_REPLACE = 0x00;
constexpr uint8_t GC_FUNCTION_AND = 0x08;
constexpr uint8_t GC_FUNCTION_OR = 0x10;
constexpr uint8_t GC_FUNCTION_XOR = 0x18;   // not used by the effect; named for completeness
constexpr uint8_t GC_MODE = 0x05;           // Graphics Mode: bits 0-1 write mode
constexpr uint8_t GC_WRITE_MODE_0 = 0x00;   // CPU data through rotate, function, bit mask
constexpr uint8_t GC_WRITE_MODE_1 = 0x01;   // each enabled plane receives its latch

// CRT controller.
constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;
constexpr uint8_t CRTC_START_HIGH = 0x0C;   // Start Address High: bits 8-15 of the start address
constexpr uint8_t CRTC_START_LOW = 0x0D;    // Start Address Low: never written, 0 from the mode set

// DAC.
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8; // entry to load; the data port then takes red, green, blue
constexpr uint16_t DAC_DATA = 0x3C9;        // 6-bit levels; the index advances after blue

// Input Status #1 (read only).
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;
constexpr uint8_t STATUS_DISPLAY_INACTIVE = 0x01; // bit 0: horizontal or vertical blanking
constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08; // bit 3: vertical retrace in progress

// Keyboard controller.
constexpr uint16_t KEYBOARD_DATA = 0x60;    // the most recent scan code received

// Display memory and the BIOS video modes.
constexpr uint16_t VGA_SEGMENT = 0xA000;    // the 64 KiB graphics window
constexpr uint16_t PAGE_0_SEGMENT = 0xA000; // its first 32 KiB page, adapter offset 0x0000
constexpr uint16_t PAGE_1_SEGMENT = 0xA800; // its second page, adapter offset 0x8000
constexpr uint8_t VIDEO_MODE_320X200X16 = 0x0D;
constexpr uint8_t VIDEO_MODE_TEXT_80X25 = 0x03;

// ---- Operations ---------------------------------------------------------------

void out_byte(uint16_t port, uint8_t value);
void out_word(uint16_t port, uint16_t value);
uint8_t in_byte(uint16_t port);

// A few bus-idle cycles between status polls; it touches no port.
void io_delay();

// Display memory at segment:offset. A read loads the four latches with the four
// plane bytes of that address; a write goes through the write mode in effect.
uint8_t read_memory(uint16_t segment, uint16_t offset);
void write_memory(uint16_t segment, uint16_t offset, uint8_t value);
// One 16-bit write: the low byte to offset, the high byte to offset + 1 (an 8-bit
// card takes it as two byte cycles).
void write_memory_word(uint16_t segment, uint16_t offset, uint16_t value);

// Latched copy of count bytes within one segment: exactly count read/write pairs,
// from `from` and `to` upwards. In write mode 1 each pair moves all four planes.
void latched_copy(uint16_t segment, uint16_t from, uint16_t to, uint16_t count);

void set_video_mode(uint8_t mode);           // INT 10h, AH = 00h
void disable_interrupts();                   // cli
void enable_interrupts();                    // sti
[[noreturn]] void terminate(uint8_t exit_code); // INT 21h, AH = 4Ch

// ---- Marks -------------------------------------------------------------------------
// Named points in the frame, for an inspector on the emulated PC to show where each
// part of the work falls. A mark crosses no bus and costs no time; on DOS it
// compiles to nothing.
enum MarkId : uint8_t {
    MARK_FRAME_START,  // the wait for retrace has ended; a: phase
    MARK_FLIP,         // the start address of the page about to be drawn; a: its segment
    MARK_PALETTE,      // a DAC entry set to a grey; a: entry, b: level
    MARK_CLEAR,        // the composer begins: Map Mask, then row 0 cleared
    MARK_DRAWER,       // a drawer call; a: band, b: shift
    MARK_BAND_COPY,    // a band's row copied down; a: band, b: bytes
    MARK_MIRROR,       // the upper half copied below the centre
    MARK_RETRACE_WAIT, // polling Input Status #1 for the next retrace
    MARK_COUNT
};

void mark(MarkId id, uint16_t a = 0, uint16_t b = 0);

// ---- Register helpers over the operations ---------------------------------------

// Selects a register and writes its value with one word write.
inline void write_indexed(uint16_t index_port, uint8_t index, uint8_t value) {
    out_word(index_port, static_cast<uint16_t>(value << 8 | index));
}

inline void set_map_mask(uint8_t planes) { write_indexed(SEQ_INDEX, SEQ_MAP_MASK, planes); }
// Map Mask through the data port alone; valid while SEQ_MAP_MASK is the selected index.
inline void set_map_mask_data(uint8_t planes) { out_byte(SEQ_DATA, planes); }
inline void set_function(uint8_t function) { write_indexed(GC_INDEX, GC_DATA_ROTATE, function); }
inline void set_write_mode(uint8_t mode) { write_indexed(GC_INDEX, GC_MODE, mode); }

} // namespace adapter

#if defined(TUBES_DOS)
// TUBES.COM: the operations as inline instructions on the real hardware.
#include "adapter/dos/ops.hpp"
#endif
