// The pixels both inspectors' pictures are made of.
#include "explain/pictures.hpp"

namespace explain {

namespace {

constexpr int ROW_BYTES = pc::FRAME_WIDTH / 8; // 8 pixels a byte

} // namespace

void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out, int rows) {
    const std::array<uint32_t, 16> colours = machine.index_colours();
    // A byte's 8 bits spread one to a nibble, bit 7 in the top nibble: four
    // planes' bytes, shifted by their plane and or'ed, give the 8 pixels' colour
    // indices at once, a nibble each, leftmost on top.
    static const std::array<uint32_t, 256> spread = [] {
        std::array<uint32_t, 256> made{};
        for (int byte = 0; byte < 256; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                made[byte] |= static_cast<uint32_t>(byte >> bit & 1) << (4 * bit);
            }
        }
        return made;
    }();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < ROW_BYTES; ++column) {
            const auto address = static_cast<uint16_t>(start + row * ROW_BYTES + column);
            const uint32_t planes = machine.planes_at(address);
            uint32_t indices = 0;
            if (plane >= 0) {
                indices = spread[planes >> (8 * plane) & 0xFF] * 0xF;
            } else {
                for (int p = 0; p < 4; ++p) {
                    indices |= spread[planes >> (8 * p) & 0xFF] << p;
                }
            }
            uint32_t* pixel = out + row * pc::FRAME_WIDTH + column * 8;
            for (int bit = 0; bit < 8; ++bit) {
                const uint32_t index = indices >> (4 * (7 - bit)) & 0xF;
                pixel[bit] = plane >= 0 ? (index ? 0xFFFFFF : 0) : colours[index];
            }
        }
    }
}

uint32_t plot_background(int line, int dot) {
    if (line == pc::RETRACE_FIRST_LINE || line == pc::RETRACE_LAST_LINE) {
        return 0x3A2030;
    }
    if (line >= pc::DISPLAYED_LINES || dot >= pc::DISPLAYED_DOTS) {
        return 0x2A2A30;
    }
    return 0x121216;
}

uint32_t faint(uint32_t rgb, uint32_t under) {
    const auto mix = [&](int shift) { return (((rgb >> shift & 0xFF) + 3 * (under >> shift & 0xFF)) / 4) << shift; };
    return mix(16) | mix(8) | mix(0);
}

// An operation holds the beam from its start to its end: the bus cycles it took.
int dots_of(const pc::BusOperation& op, const pc::TimingPreset& cost) {
    pc::Ticks ticks = cost.port_access;
    if (op.kind == pc::BusKind::memory_read) {
        ticks = cost.memory_read;
    } else if (op.kind == pc::BusKind::memory_write) {
        ticks = cost.memory_write;
    } else if (op.word) {
        ticks = 2 * cost.port_access;
    }
    const int dots = static_cast<int>(ticks / pc::TICKS_PER_DOT);
    return dots < 1 ? 1 : dots;
}

} // namespace explain
