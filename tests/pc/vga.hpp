// Test side of the emulated PC: a fixture owning a fresh machine in mode 0x0D,
// with out/in/peek helpers in the VGA's own terms.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "pc/machine.hpp"

namespace pc_test {

using Planes = std::array<uint8_t, 4>;

// Ports and indices as a VGA programmer writes them.
constexpr uint16_t ATTRIBUTE = 0x3C0;
constexpr uint16_t ATTRIBUTE_READ = 0x3C1;
constexpr uint16_t SEQ = 0x3C4;
constexpr uint16_t DAC_READ_INDEX = 0x3C7;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t GC = 0x3CE;
constexpr uint16_t CRTC = 0x3D4;
constexpr uint16_t STATUS = 0x3DA;
constexpr uint16_t KEYBOARD = 0x60;

constexpr uint8_t MAP_MASK = 0x02;
constexpr uint8_t SET_RESET = 0x00, ENABLE_SET_RESET = 0x01, COLOR_COMPARE = 0x02, DATA_ROTATE = 0x03,
                  READ_MAP = 0x04, MODE = 0x05, COLOR_DONT_CARE = 0x07, BIT_MASK = 0x08;
constexpr uint8_t START_HIGH = 0x0C, START_LOW = 0x0D;

constexpr uint16_t WINDOW = 0xA000;

class VgaTest : public ::testing::Test {
protected:
    explicit VgaTest(pc::Timing timing = pc::Timing::isa8) : m(timing) { m.bios_set_mode(0x0D); }

    void out(uint16_t port, uint8_t value) { m.out_byte(port, value); }
    uint8_t in(uint16_t port) { return m.in_byte(port); }
    // An index/data pair as one word: index low, value high.
    void reg(uint16_t index_port, uint8_t index, uint8_t value) {
        m.out_word(index_port, static_cast<uint16_t>(value << 8 | index));
    }

    Planes peek(uint16_t address) const {
        return {m.plane_byte(0, address), m.plane_byte(1, address), m.plane_byte(2, address),
                m.plane_byte(3, address)};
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
        m.read_memory(WINDOW, from);
    }

    // Lets the bus idle until the given tick.
    void idle_until(pc::Ticks tick) { m.idle(tick - m.now()); }

    pc::Machine m;
};

} // namespace pc_test
