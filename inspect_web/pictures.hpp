// The inspector page's pictures, as RGBA bytes in memory the way a canvas's
// ImageData takes them: the monitor now, a page of display memory, the event plot.
#pragma once

#include <cstdint>
#include <vector>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace inspect_web {

// 0x00RRGGBB as the machine gives colours, to the canvas's R, G, B, A bytes.
inline uint32_t rgba(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

// The monitor as it stands: rows the beam has scanned in this frame, the frame
// before below them, 320 x 200, into `kept`, which holds the last one. Returns
// the rows that differ, [first, end): what the canvas needs again.
explain::PlotPicture::Rows screen_pixels(const pc::Machine& machine, std::vector<uint32_t>& kept);

// explain::page_pixels() in the canvas's byte order.
void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out);

// Brightens the bytes of the page at window offset `start` (320 x 200 pixels in
// `out`) that were written within the last `fade` operations, the newest most.
void brighten_writes(const std::vector<explain::RecentWrite>& writes, uint64_t fade, uint16_t start, uint32_t* out);

// The controller's plot picture (explain/controller.hpp) in the canvas's byte
// order, into `out`, which holds the last one: only the rows the controller drew
// again are turned. Returns them, [first, end).
explain::PlotPicture::Rows plot_pixels(const run::Stepper& stepper, const explain::Controller& controller,
                                       uint32_t* out);

// Copies the rows of `fresh` that differ from `kept` (both `width` pixels a
// row) into `kept`; returns them, [first, end): what the canvas needs again.
explain::PlotPicture::Rows changed_rows(const std::vector<uint32_t>& fresh, std::vector<uint32_t>& kept, int width);

} // namespace inspect_web
