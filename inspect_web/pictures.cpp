// The inspector page's pictures: the monitor, display memory and the event plot,
// in the canvas's byte order.
#include "inspect_web/pictures.hpp"

#include <algorithm>
#include <vector>

#include "explain/pictures.hpp"

namespace inspect_web {

namespace {

// The plot's background, made once: it depends on the beam position only.
const std::vector<uint32_t>& whole_background() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> made(PLOT_WIDTH * PLOT_HEIGHT);
        for (int line = 0; line < PLOT_HEIGHT; ++line) {
            for (int dot = 0; dot < PLOT_WIDTH; ++dot) {
                made[line * PLOT_WIDTH + dot] = rgba(explain::plot_background(line, dot));
            }
        }
        return made;
    }();
    return pixels;
}

// Some fifteen thousand operations a frame, each over up to 25 dots at isa8: the
// colours are worked out once an operation, and each run of dots on a line is
// one rectangle of the view.
void plot(uint32_t* out, const PlotView& view, const pc::BusOperation& op, int dots, uint32_t rgb, bool faintly) {
    const uint32_t solid = rgba(rgb);
    uint32_t over[3] = {solid, solid, solid}; // on the displayed area, the blanking, the retrace
    if (faintly) {
        over[0] = rgba(explain::faint(rgb, explain::plot_background(0, 0)));
        over[1] = rgba(explain::faint(rgb, explain::plot_background(pc::DISPLAYED_LINES, 0)));
        over[2] = rgba(explain::faint(rgb, explain::plot_background(pc::RETRACE_FIRST_LINE, 0)));
    }
    const double x_scale = PLOT_WIDTH / view.dots;
    const double y_scale = PLOT_HEIGHT / view.lines;
    const auto fill = [&](int line, int first_dot, int last_dot) {
        const int y0 = static_cast<int>((line - view.top) * y_scale);
        const int y1 = std::max(y0 + 1, static_cast<int>((line + 1 - view.top) * y_scale));
        const int x0 = static_cast<int>((first_dot - view.left) * x_scale);
        const int x1 = std::max(x0 + 1, static_cast<int>((last_dot + 1 - view.left) * x_scale));
        if (y1 <= 0 || y0 >= PLOT_HEIGHT || x1 <= 0 || x0 >= PLOT_WIDTH) {
            return;
        }
        const bool retrace = line == pc::RETRACE_FIRST_LINE || line == pc::RETRACE_LAST_LINE;
        for (int y = std::max(y0, 0); y < std::min(y1, PLOT_HEIGHT); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, PLOT_WIDTH); ++x) {
                const bool blank = line >= pc::DISPLAYED_LINES || view.left + (x + 0.5) / x_scale >= pc::DISPLAYED_DOTS;
                out[y * PLOT_WIDTH + x] = over[retrace ? 2 : blank ? 1 : 0];
            }
        }
    };
    // From where it ended back to where it began, across the line start if it must.
    int line = op.line;
    int last = op.dot;
    int remaining = dots;
    while (remaining > 0) {
        const int first = std::max(0, last - remaining + 1);
        fill(line, first, last);
        remaining -= last - first + 1;
        line = line == 0 ? PLOT_HEIGHT - 1 : line - 1;
        last = PLOT_WIDTH - 1;
    }
}

bool shown(const pc::BusOperation& op, uint32_t hidden) { return !(hidden >> static_cast<int>(run::op_kind(op)) & 1); }

} // namespace

void screen_pixels(const pc::Machine& machine, uint32_t* out) {
    const auto& pixels = machine.frame_in_progress().pixels;
    for (size_t i = 0; i < pixels.size(); ++i) {
        out[i] = rgba(pixels[i]);
    }
}

void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out) {
    explain::page_pixels(machine, start, plane, out);
    for (int i = 0; i < pc::FRAME_WIDTH * pc::FRAME_HEIGHT; ++i) {
        out[i] = rgba(out[i]);
    }
}

void brighten_writes(const std::vector<explain::RecentWrite>& writes, uint64_t fade, uint16_t start, uint32_t* out) {
    constexpr uint16_t PAGE_BYTES = pc::FRAME_WIDTH / 8 * pc::FRAME_HEIGHT;
    // Oldest first, so that the newest write of a byte is the one that shows.
    for (auto w = writes.rbegin(); w != writes.rend(); ++w) {
        const auto within = static_cast<uint16_t>(w->offset - start);
        if (within >= PAGE_BYTES || w->age >= fade) {
            continue;
        }
        // Half way to white for the last operation, nothing at `fade`.
        const uint32_t weight = static_cast<uint32_t>(128 * (fade - w->age) / fade);
        uint32_t* pixel = out + within / 40 * pc::FRAME_WIDTH + within % 40 * 8;
        for (int i = 0; i < 8; ++i) {
            const uint32_t p = pixel[i];
            uint32_t mixed = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t c = p >> shift & 0xFF;
                mixed |= (c + ((0xFF - c) * weight >> 8)) << shift;
            }
            pixel[i] = mixed;
        }
    }
}

void event_pixels(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost, uint32_t hidden,
                  const PlotView& view, uint32_t* out) {
    if (view.left == 0 && view.dots == PLOT_WIDTH && view.top == 0 && view.lines == PLOT_HEIGHT) {
        const std::vector<uint32_t>& under = whole_background();
        std::copy(under.begin(), under.end(), out);
    } else {
        for (int y = 0; y < PLOT_HEIGHT; ++y) {
            const int line = static_cast<int>(view.top + (y + 0.5) * view.lines / PLOT_HEIGHT);
            for (int x = 0; x < PLOT_WIDTH; ++x) {
                out[y * PLOT_WIDTH + x] = rgba(
                    explain::plot_background(line, static_cast<int>(view.left + (x + 0.5) * view.dots / PLOT_WIDTH)));
            }
        }
    }
    // The period before, faint, only where this one has not been yet: a period
    // starts at line 412, so "not yet" is later in the period's own order.
    const pc::Ticks reached_into = (now.ops.empty() ? now.start : now.ops.back().at) - now.start;
    for (const pc::BusOperation& op : before.ops) {
        if (op.at - before.start > reached_into && shown(op, hidden)) {
            plot(out, view, op, explain::dots_of(op, cost), run::op_kind_colour(run::op_kind(op)), true);
        }
    }
    for (const pc::BusOperation& op : now.ops) {
        if (shown(op, hidden)) {
            plot(out, view, op, explain::dots_of(op, cost), run::op_kind_colour(run::op_kind(op)), false);
        }
    }
}

} // namespace inspect_web
