// The pixels both inspectors' pictures are made of.
#include "explain/pictures.hpp"

namespace explain {

namespace {

constexpr int ROW_BYTES = pc::FRAME_WIDTH / 8; // 8 pixels a byte

} // namespace

void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out) {
    const std::array<uint32_t, 16> colours = machine.index_colours();
    for (int row = 0; row < pc::FRAME_HEIGHT; ++row) {
        for (int column = 0; column < ROW_BYTES; ++column) {
            const auto address = static_cast<uint16_t>(start + row * ROW_BYTES + column);
            uint8_t planes[4];
            for (int p = 0; p < 4; ++p) {
                planes[p] = machine.plane_byte(p, address);
            }
            for (int bit = 0; bit < 8; ++bit) {
                const int shift = 7 - bit;
                uint32_t rgb;
                if (plane >= 0) {
                    rgb = (planes[plane] >> shift & 1) ? 0xFFFFFF : 0;
                } else {
                    int index = 0;
                    for (int p = 0; p < 4; ++p) {
                        index |= (planes[p] >> shift & 1) << p;
                    }
                    rgb = colours[index];
                }
                out[row * pc::FRAME_WIDTH + column * 8 + bit] = rgb;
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
