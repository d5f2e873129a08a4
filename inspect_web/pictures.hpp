// The inspector page's pictures, as RGBA bytes in memory the way a canvas's
// ImageData takes them: the monitor now, a page of display memory, the event plot.
#pragma once

#include <cstdint>
#include <vector>

#include "explain/explain.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace inspect_web {

constexpr int PLOT_WIDTH = pc::DOTS_PER_LINE;    // one pixel a dot
constexpr int PLOT_HEIGHT = pc::LINES_PER_FRAME; // one pixel a line

// 0x00RRGGBB as the machine gives colours, to the canvas's R, G, B, A bytes.
inline uint32_t rgba(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

// The monitor as it stands: rows the beam has scanned in this frame, the frame
// before below them. 320 x 200.
void screen_pixels(const pc::Machine& machine, uint32_t* out);

// explain::page_pixels() in the canvas's byte order.
void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out);

// Brightens the bytes of the page at window offset `start` (320 x 200 pixels in
// `out`) that were written within the last `fade` operations, the newest most.
void brighten_writes(const std::vector<explain::RecentWrite>& writes, uint64_t fade, uint16_t start, uint32_t* out);

// The part of the frame's beam positions the plot shows: dots [left, left +
// dots) across, lines [top, top + lines) down, stretched over its 800 x 449
// pixels. The whole frame at first; zoomed and panned by the page.
struct PlotView {
    double left = 0;
    double dots = PLOT_WIDTH;
    double top = 0;
    double lines = PLOT_HEIGHT;
};

// Every operation of the period over the dots the beam crossed while it lasted,
// on the shading of the blanking and the retrace; the period before faintly where
// this one has not got to yet. Kinds whose bit is set in `hidden` are left out.
void event_pixels(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost, uint32_t hidden,
                  const PlotView& view, uint32_t* out);

} // namespace inspect_web
