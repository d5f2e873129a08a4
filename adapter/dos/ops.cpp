// The adapter operations on real hardware: a 386 or later in real mode, a VGA,
// the PC BIOS and DOS. TUBES.COM only; the Linux program has adapter/emulated.cpp.
//
// The code runs with CS = DS = ES = SS, the one 64 KiB segment DOS loaded us
// into. Compiled code (g++ -m16) addresses data through DS and uses string
// instructions on ES:DI, so neither may point anywhere else while it runs.
// Display memory is reached through FS, which compiled code never uses; the
// latched copy alone borrows DS and ES, and gives them back before it returns.
//
// Only bx, si, di and bp can be base registers in 16-bit addressing, so the
// operands that address memory are pinned to bx, si or di with the "b", "S"
// and "D" constraints.
#include "adapter/adapter.hpp"

namespace adapter {

void out_byte(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

void out_word(uint16_t port, uint16_t value) {
    asm volatile("outw %w0, %w1" : : "a"(value), "d"(port));
}

uint8_t in_byte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
    return value;
}

void io_delay() {
    // Two short jumps to the next instruction: each empties the prefetch queue,
    // giving a slow card a few bus-idle cycles before the next status read.
    asm volatile("jmp 1f\n1:\tjmp 2f\n2:");
}

uint8_t read_memory(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %b0" : "=q"(value) : "r"(segment), "b"(offset));
    return value;
}

void write_memory(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)" : : "r"(segment), "q"(value), "b"(offset));
}

void write_memory_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)" : : "r"(segment), "r"(value), "b"(offset));
}

void latched_copy(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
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

void set_video_mode(uint8_t mode) {
    // INT 10h may use any general register; keep them all.
    asm volatile("pushal\n\tint $0x10\n\tpopal" : : "a"(static_cast<uint16_t>(mode)));
}

void disable_interrupts() { asm volatile("cli"); }

void enable_interrupts() { asm volatile("sti"); }

void terminate(uint8_t exit_code) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | exit_code)));
    __builtin_unreachable();
}

} // namespace adapter
