// The effect's one view of the platform: VGA ports and display memory, the BIOS
// video service, DOS terminate, the keyboard controller and the interrupt flag.
//
// Both builds share this header. TUBES.COM implements the operations with inline
// asm (adapter/dos/); the Linux program binds them to the emulated PC
// (adapter/emulated.cpp). control/ and render/ include nothing else of the platform.
#pragma once

#include <stdint.h>

#include "pc/marks.hpp"
#include "pc/vga.hpp"

namespace adapter {

// The hardware's names (ports, register indices, fields, status bits, the BIOS
// modes and the two pages) are the PC's own, from pc/vga.hpp.
using namespace vga;

// ---- Where an operation comes from --------------------------------------------
// On the emulated PC every bus operation carries the line of the effect that
// issued it, as a CPU's bus cycle carries the address of its instruction, so that
// an inspector can name the line behind each one. The line is taken where the
// effect calls: __builtin_FILE() and __builtin_LINE() as a default argument are
// evaluated at the call, and the register helpers below pass theirs on, so a
// helper's operations belong to the effect's line that called the helper.
// TUBES.COM has no one to tell, nor has tubes.html, which shows no inspector
// (TUBES_UNWATCHED): there the parameter does not exist, and the program is byte
// for byte what it is without it.
#if defined(TUBES_DOS) || defined(TUBES_UNWATCHED)
#define ADAPTER_SITE
#define ADAPTER_PASS_SITE
#else
struct Site {
    const char* file; // as the effect was compiled: "render/compose.cpp"
    uint32_t line;
};
#define ADAPTER_SITE , ::adapter::Site site = {__builtin_FILE(), __builtin_LINE()}
#define ADAPTER_PASS_SITE , site
#endif

// ---- Operations ---------------------------------------------------------------

void out_byte(uint16_t port, uint8_t value ADAPTER_SITE);
void out_word(uint16_t port, uint16_t value ADAPTER_SITE);
uint8_t in_byte(uint16_t port ADAPTER_SITE);

// A few bus-idle cycles between status polls; it touches no port.
void io_delay();

// Display memory at segment:offset. A read loads the four latches with the four
// plane bytes of that address; a write goes through the write mode in effect.
uint8_t read_memory(uint16_t segment, uint16_t offset ADAPTER_SITE);
void write_memory(uint16_t segment, uint16_t offset, uint8_t value ADAPTER_SITE);
// One 16-bit write: the low byte to offset, the high byte to offset + 1 (an 8-bit
// card takes it as two byte cycles).
void write_memory_word(uint16_t segment, uint16_t offset, uint16_t value ADAPTER_SITE);

// Latched copy of count bytes within one segment: exactly count read/write pairs,
// from `from` and `to` upwards. In write mode 1 each pair moves all four planes.
void latched_copy(uint16_t segment, uint16_t from, uint16_t to, uint16_t count ADAPTER_SITE);

void set_video_mode(uint8_t mode);              // INT 10h, AH = 00h
void disable_interrupts();                      // cli
void enable_interrupts();                       // sti
[[noreturn]] void terminate(uint8_t exit_code); // INT 21h, AH = 4Ch

// ---- Marks -------------------------------------------------------------------------
// Named points in the frame (pc/marks.hpp lists them). A mark crosses no bus and
// costs no time; on DOS it compiles to nothing.
using namespace marks;

void mark(MarkId id, uint16_t a = 0, uint16_t b = 0);

// ---- Register helpers over the operations ---------------------------------------

// Selects a register and writes its value with one word write.
inline void write_indexed(uint16_t index_port, uint8_t index, uint8_t value ADAPTER_SITE) {
    out_word(index_port, indexed_word(index, value) ADAPTER_PASS_SITE);
}

inline void set_map_mask(uint8_t planes ADAPTER_SITE) {
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, planes ADAPTER_PASS_SITE);
}
// Map Mask through the data port alone; valid while SEQ_MAP_MASK is the selected index.
inline void set_map_mask_data(uint8_t planes ADAPTER_SITE) { out_byte(SEQ_DATA, planes ADAPTER_PASS_SITE); }
inline void set_function(uint8_t function ADAPTER_SITE) {
    write_indexed(GC_INDEX, GC_DATA_ROTATE, function ADAPTER_PASS_SITE);
}
inline void set_write_mode(uint8_t mode ADAPTER_SITE) { write_indexed(GC_INDEX, GC_MODE, mode ADAPTER_PASS_SITE); }

} // namespace adapter

#if defined(TUBES_DOS)
// TUBES.COM: the operations as inline instructions on the real hardware.
#include "adapter/dos/ops.hpp"
#endif
