// The adapter operations bound to the emulated PC, for the Linux build.
#include "adapter/emulated.hpp"

#include "adapter/adapter.hpp"

namespace {
pc::Machine* bound = nullptr;

pc::Machine& machine() { return *bound; }
} // namespace

namespace adapter {

void bind(pc::Machine& m) { bound = &m; }
pc::Machine* bound_machine() { return bound; }

void out_byte(uint16_t port, uint8_t value) { machine().out_byte(port, value); }
void out_word(uint16_t port, uint16_t value) { machine().out_word(port, value); }
uint8_t in_byte(uint16_t port) { return machine().in_byte(port); }
// The emulated clock counts bus operations only; idle CPU cycles take no time.
void io_delay() {}
uint8_t read_memory(uint16_t segment, uint16_t offset) { return machine().read_memory(segment, offset); }
void write_memory(uint16_t segment, uint16_t offset, uint8_t value) { machine().write_memory(segment, offset, value); }
void write_memory_word(uint16_t segment, uint16_t offset, uint16_t value) {
    machine().write_memory(segment, offset, static_cast<uint8_t>(value));
    machine().write_memory(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void latched_copy(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
    // What rep movsb does: each byte read goes back out; in write mode 1 the
    // adapter ignores it and writes the latches instead.
    machine().copy_memory(segment, from, to, count);
}

void set_video_mode(uint8_t mode) { machine().bios_set_mode(mode); }
void disable_interrupts() { machine().set_interrupts_enabled(false); }
void enable_interrupts() { machine().set_interrupts_enabled(true); }
void terminate(uint8_t exit_code) { machine().dos_terminate(exit_code); }
void mark(MarkId id, uint16_t a, uint16_t b) { machine().mark(id, a, b); }

} // namespace adapter
