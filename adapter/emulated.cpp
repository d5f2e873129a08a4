// The adapter operations bound to the emulated PC, for the Linux build.
#include "adapter/emulated.hpp"

#include "adapter/adapter.hpp"

namespace {
pc::Machine* bound = nullptr;

pc::Machine& machine() { return *bound; }

#if defined(TUBES_UNWATCHED)
// A page with no inspector (tubes.html): the effect passes no line, and the
// operations carry none.
#define SITE
struct Site {};
constexpr Site site{};
pc::Machine& from(Site) { return *bound; }
#else
// Each operation takes the line of the effect that issued it (adapter.hpp).
#define SITE , Site site
using adapter::Site;
// The machine, told which line of the effect issues the operations that follow.
pc::Machine& from(Site site) {
    bound->set_source(site.file, site.line);
    return *bound;
}
#endif
} // namespace

namespace adapter {

void bind(pc::Machine& m) { bound = &m; }
pc::Machine* bound_machine() { return bound; }

void out_byte(uint16_t port, uint8_t value SITE) { from(site).out_byte(port, value); }
void out_word(uint16_t port, uint16_t value SITE) { from(site).out_word(port, value); }
uint8_t in_byte(uint16_t port SITE) { return from(site).in_byte(port); }
// The emulated clock counts bus operations only; idle CPU cycles take no time.
void io_delay() {}
uint8_t read_memory(uint16_t segment, uint16_t offset SITE) { return from(site).read_memory(segment, offset); }
void write_memory(uint16_t segment, uint16_t offset, uint8_t value SITE) {
    from(site).write_memory(segment, offset, value);
}
void write_memory_word(uint16_t segment, uint16_t offset, uint16_t value SITE) {
    from(site).write_memory(segment, offset, static_cast<uint8_t>(value));
    machine().write_memory(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void latched_copy(uint16_t segment, uint16_t source, uint16_t to, uint16_t count SITE) {
    // What rep movsb does: each byte read goes back out; in write mode 1 the
    // adapter ignores it and writes the latches instead.
    from(site).copy_memory(segment, source, to, count);
}

void set_video_mode(uint8_t mode) { machine().bios_set_mode(mode); }
void disable_interrupts() { machine().set_interrupts_enabled(false); }
void enable_interrupts() { machine().set_interrupts_enabled(true); }
void terminate(uint8_t exit_code) { machine().dos_terminate(exit_code); }
void mark(MarkId id, uint16_t a, uint16_t b) { machine().mark(id, a, b); }

} // namespace adapter
