// Test side of the emulated PC: a fixture owning a fresh machine in mode 0x0D,
// with out/in/peek helpers in the VGA's own terms.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "pc/machine.hpp"
#include "pc/vga.hpp"

namespace pc_test {

using Planes = std::array<uint8_t, 4>;

// Ports, indices and fields by their names in the PC's vocabulary.
using namespace vga;

class VgaTest : public ::testing::Test {
protected:
    explicit VgaTest(pc::Timing timing = pc::Timing::isa8) : m(timing) { m.bios_set_mode(VIDEO_MODE_320X200X16); }

    void out(uint16_t port, uint8_t value) { m.out_byte(port, value); }
    uint8_t in(uint16_t port) { return m.in_byte(port); }
    // An index/data pair as one word: index low, value high.
    void reg(uint16_t index_port, uint8_t index, uint8_t value) { m.out_word(index_port, indexed_word(index, value)); }

    Planes peek(uint16_t address) const {
        return {m.plane_byte(0, address), m.plane_byte(1, address), m.plane_byte(2, address), m.plane_byte(3, address)};
    }
    void poke(uint16_t address, const Planes& planes) {
        for (int p = 0; p < 4; ++p) {
            m.set_plane_byte(p, address, planes[p]);
        }
    }
    Planes latches() const { return {m.latch(0), m.latch(1), m.latch(2), m.latch(3)}; }
    // Puts `planes` into the latches by a read, as a program does.
    void load_latches(const Planes& planes, uint16_t from = 0xFFF0) {
        poke(from, planes);
        m.read_memory(VGA_SEGMENT, from);
    }

    // Lets the bus idle until the given tick.
    void idle_until(pc::Ticks tick) { m.idle(tick - m.now()); }

    pc::Machine m;
};

} // namespace pc_test
