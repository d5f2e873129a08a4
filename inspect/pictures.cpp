// The pictures the panels show: display memory through the palette or plane by
// plane, and the plot of bus operations at their beam positions.
#include <SDL.h>

#include "inspect/panels.hpp"

namespace inspect {

Picture::Picture(SDL_Renderer* renderer, int width, int height)
    : texture_(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height)),
      width_(width), height_(height) {
    if (texture_) {
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest); // pixels stay square-edged when zoomed
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
}

Picture::~Picture() {
    if (texture_) {
        SDL_DestroyTexture(texture_);
    }
}

void Picture::update(const uint32_t* pixels) {
    if (texture_) {
        SDL_UpdateTexture(texture_, nullptr, pixels, width_ * 4);
    }
}

ImTextureID Picture::id() const { return static_cast<ImTextureID>(texture_); }

Pictures::Pictures(SDL_Renderer* renderer)
    : screen(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT), shown(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT),
      drawn(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT), pattern(renderer, 72, 2),
      events(renderer, pc::DOTS_PER_LINE, pc::LINES_PER_FRAME) {}

namespace {

uint32_t widen(uint8_t level) { return static_cast<uint32_t>((level << 2) | (level >> 4)); }

constexpr uint32_t OPAQUE = 0xFF000000;

// Plot background: the displayed area dark, blanking lighter, the vertical
// retrace (lines 412-413) tinted.
uint32_t background(int line, int dot) {
    if (line == pc::RETRACE_FIRST_LINE || line == pc::RETRACE_LAST_LINE) {
        return 0x3A2030;
    }
    if (line >= pc::DISPLAYED_LINES || dot >= pc::DISPLAYED_DOTS) {
        return 0x2A2A30;
    }
    return 0x121216;
}

uint32_t faint(uint32_t rgb, uint32_t under) {
    const auto mix = [&](int shift) {
        const uint32_t a = rgb >> shift & 0xFF;
        const uint32_t b = under >> shift & 0xFF;
        return ((a + 3 * b) / 4) << shift;
    };
    return mix(16) | mix(8) | mix(0);
}

void plot(uint32_t* out, const pc::BusOperation& op, int dots, uint32_t rgb, bool faintly) {
    int line = op.line;
    int dot = op.dot;
    for (int i = 0; i < dots; ++i) {
        uint32_t& pixel = out[plot_row(line) * pc::DOTS_PER_LINE + dot];
        pixel = OPAQUE | (faintly ? faint(rgb, background(line, dot)) : rgb);
        if (--dot < 0) {
            dot = pc::DOTS_PER_LINE - 1;
            line = line == 0 ? pc::LINES_PER_FRAME - 1 : line - 1;
        }
    }
}

} // namespace

int plot_row(int line) { return (line - pc::RETRACE_FIRST_LINE + pc::LINES_PER_FRAME) % pc::LINES_PER_FRAME; }

// An operation occupies the beam from its start to its end: its dots, going back
// from where it ended, across the line start if it must.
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

uint8_t dac_entry(const pc::Machine& machine, int i) {
    const pc::AttributeController& attr = machine.attribute();
    const int level = attr.palette[i] & vga::ATTR_PALETTE_LEVEL;
    const int high = (attr.color_select & vga::ATTR_COLOR_SELECT_HIGH) << vga::ATTR_COLOR_SELECT_HIGH_SHIFT;
    const int entry = level | high;
    return static_cast<uint8_t>(entry & machine.dac().pel_mask);
}

std::array<uint32_t, vga::ATTR_PALETTE_ENTRIES> index_colours(const pc::Machine& machine) {
    std::array<uint32_t, vga::ATTR_PALETTE_ENTRIES> colours{};
    for (int i = 0; i < vga::ATTR_PALETTE_ENTRIES; ++i) {
        const auto& rgb = machine.dac().entries[dac_entry(machine, i)];
        colours[i] = OPAQUE | widen(rgb[0]) << 16 | widen(rgb[1]) << 8 | widen(rgb[2]);
    }
    return colours;
}

void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out) {
    const std::array<uint32_t, vga::ATTR_PALETTE_ENTRIES> colours = index_colours(machine);
    for (int row = 0; row < pc::FRAME_HEIGHT; ++row) {
        for (int column = 0; column < ROW_BYTES; ++column) {
            const uint16_t address = static_cast<uint16_t>(start + row * ROW_BYTES + column);
            uint8_t planes[4];
            for (int p = 0; p < 4; ++p) {
                planes[p] = machine.plane_byte(p, address);
            }
            for (int bit = 0; bit < 8; ++bit) {
                const int shift = 7 - bit;
                uint32_t rgb;
                if (plane >= 0) {
                    rgb = (planes[plane] >> shift & 1) ? OPAQUE | 0xFFFFFF : OPAQUE;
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

void event_pixels(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                  const std::array<bool, run::OP_KINDS>& visible, uint32_t* out) {
    for (int line = 0; line < pc::LINES_PER_FRAME; ++line) {
        for (int dot = 0; dot < pc::DOTS_PER_LINE; ++dot) {
            out[plot_row(line) * pc::DOTS_PER_LINE + dot] = OPAQUE | background(line, dot);
        }
    }
    // The period before, faint, only where this one has not yet been.
    if (before) {
        const pc::Ticks reached = now.ops.empty() ? now.start : now.ops.back().at;
        const pc::Ticks reached_into = reached - now.start;
        for (const pc::BusOperation& op : before->ops) {
            const run::OpKind kind = run::op_kind(op);
            if (op.at - before->start <= reached_into || !visible[static_cast<int>(kind)]) {
                continue;
            }
            plot(out, op, dots_of(op, cost), run::op_kind_colour(kind), true);
        }
    }
    for (const pc::BusOperation& op : now.ops) {
        const run::OpKind kind = run::op_kind(op);
        if (visible[static_cast<int>(kind)]) {
            plot(out, op, dots_of(op, cost), run::op_kind_colour(kind), false);
        }
    }
}

} // namespace inspect
