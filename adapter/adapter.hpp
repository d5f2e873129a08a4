// The effect's one view of the platform: VGA ports and display memory, the BIOS
// video service, DOS terminate, the keyboard controller and the interrupt flag.
//
// Both builds share this header. TUBES.COM implements the operations with inline
// asm (adapter/dos/); the Linux program binds them to the emulated PC
// (adapter/emulated.cpp). control/ and render/ include nothing else of the platform.
#pragma once

#include <stdint.h>

#include "pc/vga.hpp"

namespace adapter {

// The hardware's names (ports, register indices, fields, status bits, the BIOS
// modes and the two pages) are the PC's own, from pc/vga.hpp.
using namespace vga;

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

void set_video_mode(uint8_t mode);              // INT 10h, AH = 00h
void disable_interrupts();                      // cli
void enable_interrupts();                       // sti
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
    out_word(index_port, indexed_word(index, value));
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
