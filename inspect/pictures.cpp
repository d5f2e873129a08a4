// The pictures the panels show: display memory through the palette or plane by
// plane, and the plot of bus operations at their beam positions.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "explain/pictures.hpp"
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

constexpr uint32_t OPAQUE = 0xFF000000; // SDL's ARGB8888, alpha on top

void plot(uint32_t* out, const pc::BusOperation& op, int dots, uint32_t rgb, bool faintly) {
    int line = op.line;
    int dot = op.dot;
    for (int i = 0; i < dots; ++i) {
        uint32_t& pixel = out[plot_row(line) * pc::DOTS_PER_LINE + dot];
        pixel = OPAQUE | (faintly ? explain::faint(rgb, explain::plot_background(line, dot)) : rgb);
        if (--dot < 0) {
            dot = pc::DOTS_PER_LINE - 1;
            line = line == 0 ? pc::LINES_PER_FRAME - 1 : line - 1;
        }
    }
}

} // namespace

int plot_row(int line) { return (line - pc::RETRACE_FIRST_LINE + pc::LINES_PER_FRAME) % pc::LINES_PER_FRAME; }

void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out) {
    explain::page_pixels(machine, start, plane, out);
    for (int i = 0; i < pc::FRAME_WIDTH * pc::FRAME_HEIGHT; ++i) {
        out[i] |= OPAQUE;
    }
}

void event_pixels(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                  const std::array<bool, run::OP_KINDS>& visible, uint32_t* out) {
    // The shading depends on the beam position only: made once, copied each picture.
    static const std::vector<uint32_t> background = [] {
        std::vector<uint32_t> made(static_cast<size_t>(pc::DOTS_PER_LINE) * pc::LINES_PER_FRAME);
        for (int line = 0; line < pc::LINES_PER_FRAME; ++line) {
            for (int dot = 0; dot < pc::DOTS_PER_LINE; ++dot) {
                made[static_cast<size_t>(plot_row(line)) * pc::DOTS_PER_LINE + dot] = OPAQUE | explain::plot_background(
                                                                                                   line, dot);
            }
        }
        return made;
    }();
    std::copy(background.begin(), background.end(), out);
    // The period before, faint, only where this one has not yet been.
    if (before) {
        const pc::Ticks reached = now.ops.empty() ? now.start : now.ops.back().at;
        const pc::Ticks reached_into = reached - now.start;
        for (const pc::BusOperation& op : before->ops) {
            const run::OpKind kind = run::op_kind(op);
            if (op.at - before->start <= reached_into || !visible[static_cast<int>(kind)]) {
                continue;
            }
            plot(out, op, explain::dots_of(op, cost), run::op_kind_colour(kind), true);
        }
    }
    for (const pc::BusOperation& op : now.ops) {
        const run::OpKind kind = run::op_kind(op);
        if (visible[static_cast<int>(kind)]) {
            plot(out, op, explain::dots_of(op, cost), run::op_kind_colour(kind), false);
        }
    }
}

} // namespace inspect
