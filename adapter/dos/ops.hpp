// The adapter operations on real hardware: a 386 or later in real mode, a VGA,
// the PC BIOS and DOS. TUBES.COM only: adapter.hpp includes this header at its
// end when TUBES_DOS is defined, and its names are used here. The Linux program
// has adapter/emulated.cpp instead.
//
// Each operation is an inline function around an instruction or two, so that a
// port write with constant operands compiles to `mov dx, port; mov ax, value;
// out dx, ax` in place, with no call: smaller and faster than a call.
//
// The code runs with CS = DS = ES = SS, the one 64 KiB segment DOS loaded us
// into. Compiled code (g++ -m16) addresses data through DS and uses string
// instructions on ES:DI, so neither may point anywhere else while it runs.
// Display memory is reached through FS, which compiled code never uses; the
// latched copy alone borrows DS and ES, and gives them back before it returns.
//
// Only bx, si, di and bp can be base registers in 16-bit addressing, so an
// operand that addresses memory is held to bx, si or di by the constraint
// "bSD" (or to one of them, "S" and "D", where the instruction says which).
#pragma once

#include <stdint.h>

namespace adapter {

// g++ -m16 emits 32-bit code with operand-size prefixes and loads a 16-bit
// constant as a 32-bit one: `mov edx, imm32` takes 6 bytes here, `mov dx, imm16`
// 3. Ports and values are nearly always constants, so the "ri" operands let the
// asm load them itself, with 16-bit moves.
inline void out_byte(uint16_t port, uint8_t value) {
    asm volatile("movw %w0, %%dx\n\tmovb %b1, %%al\n\toutb %%al, %%dx" : : "ri"(port), "qi"(value) : "ax", "dx");
}

inline void out_word(uint16_t port, uint16_t value) {
    asm volatile("movw %w0, %%dx\n\tmovw %w1, %%ax\n\toutw %%ax, %%dx" : : "ri"(port), "ri"(value) : "ax", "dx");
}

inline uint8_t in_byte(uint16_t port) {
    uint8_t value;
    asm volatile("movw %w1, %%dx\n\tinb %%dx, %b0" : "=a"(value) : "ri"(port) : "dx");
    return value;
}

inline void io_delay() {
    // Two short jumps to the next instruction: each empties the prefetch queue,
    // giving a slow card a few bus-idle cycles before the next status read.
    asm volatile("jmp 1f\n1:\tjmp 2f\n2:");
}

// A page is named by its segment, 0xA000 or 0xA800, but both lie in the one
// 64 KiB window at 0xA000, which FS holds for the whole run (the start-up stub
// loads it). Byte segment:offset is then FS:(segment - 0xA000) * 16 + offset:
// no segment register is loaded per access, and the compiler keeps a drawer's
// page and destination in one base register.
inline uint16_t window_address(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(((segment - VGA_SEGMENT) << 4) + offset);
}

inline uint8_t read_memory(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%fs:(%1), %b0" : "=q"(value) : "bSD"(window_address(segment, offset)));
    return value;
}

inline void write_memory(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movb %b0, %%fs:(%1)" : : "q"(value), "bSD"(window_address(segment, offset)));
}

inline void write_memory_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs:(%1)" : : "r"(value), "bSD"(window_address(segment, offset)));
}

inline void latched_copy(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
    // movsb reads DS:SI and writes ES:DI: with both pointing at the page, each
    // step loads the latches from `from` and, in write mode 1, stores them at
    // `to`, all four planes at once. The byte movsb carries is ignored.
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %w3, %%ds\n\t"
                 "movw %w3, %%es\n\t"
                 "rep movsb\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count)
                 : "a"(segment));
}

inline void set_video_mode(uint8_t mode) {
    // INT 10h may use any general register; keep them all, and FS.
    asm volatile("pushal\n\t"
                 "pushw %%fs\n\t"
                 "movw %w0, %%ax\n\t" // AH = 00h, AL = the mode
                 "int $0x10\n\t"
                 "popw %%fs\n\t"
                 "popal"
                 :
                 : "ri"(static_cast<uint16_t>(BIOS_SET_VIDEO_MODE << 8 | mode)));
}

inline void disable_interrupts() { asm volatile("cli"); }

inline void enable_interrupts() { asm volatile("sti"); }

// Marks are for the emulated PC's inspector; here there is no one to see them.
inline void mark(MarkId, uint16_t, uint16_t) {}

[[noreturn]] inline void terminate(uint8_t exit_code) {
    // AH = 4Ch, AL = the exit code.
    asm volatile("movw %w0, %%ax\n\tint $0x21" : : "ri"(static_cast<uint16_t>(DOS_TERMINATE << 8 | exit_code)) : "ax");
    __builtin_unreachable();
}

} // namespace adapter
