// The emulated clock: what each bus operation costs under each timing preset.
#include "pc/machine.hpp"

namespace pc {

namespace {

// Microseconds in ticks; every figure below is a whole number of ticks.
constexpr Ticks us(double microseconds) { return static_cast<Ticks>(microseconds * TICKS_PER_US + 0.5); }

static_assert(TICKS_PER_US * 1000 == TICKS_PER_DOT * 25'175, "4000 ticks a dot at 25.175 MHz");
static_assert(us(0.35) == 35'245 && us(0.6) == 60'420 && us(0.1) == 10'070 && us(0.3) == 30'210);

struct Named {
    Timing timing;
    const char* name;
    TimingPreset cost; // memory read, memory write, port access
};

// An 8-bit ISA VGA takes about a microsecond for any access, wait states
// included; a 16-bit ISA card writes through its FIFO faster than it reads; a
// local-bus card is an order of magnitude quicker at memory.
constexpr Named PRESETS[] = {
    {Timing::isa8, "isa8", {us(1.0), us(1.0), us(1.0)}},
    {Timing::isa16, "isa16", {us(0.6), us(0.35), us(1.0)}},
    {Timing::vlb, "vlb", {us(0.1), us(0.1), us(0.3)}},
    {Timing::instant, "instant", {0, 0, 0}},
};

const Named& preset(Timing timing) {
    for (const Named& p : PRESETS) {
        if (p.timing == timing) {
            return p;
        }
    }
    return PRESETS[0];
}

} // namespace

TimingPreset timing_preset(Timing timing) { return preset(timing).cost; }

const char* timing_name(Timing timing) { return preset(timing).name; }

std::optional<Timing> timing_from_name(std::string_view name) {
    for (const Named& p : PRESETS) {
        if (name == p.name) {
            return p.timing;
        }
    }
    return std::nullopt;
}

void Machine::idle(Ticks ticks) {
    if (ticks > 0) {
        advance(ticks);
    }
}

} // namespace pc
