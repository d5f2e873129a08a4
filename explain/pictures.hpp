// What the inspector's pictures are made of, the same on the desktop and on the
// web page: the colours of display memory as the attribute palette and the DAC
// show them, the plot's shading by beam position, and the dots an operation
// holds. Pixels are 0x00RRGGBB; each front end puts them in its own byte order.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.hpp"
#include "pc/vga.hpp"

namespace explain {

// 320 x 200 rows (or the first `rows`) of display memory from window offset
// `start`, through the machine's index_colours(), or one plane's bits in white
// when plane is 0-3.
void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out, int rows = pc::FRAME_HEIGHT);

// The plot's shading at a beam position: the displayed area dark, the blanking
// lighter, the vertical retrace (lines 412-413) tinted.
uint32_t plot_background(int line, int dot);
// `rgb` a quarter of the way over `under`: the period before, drawn faintly.
uint32_t faint(uint32_t rgb, uint32_t under);
// How many dots the beam crossed while the operation lasted (at least one),
// counted back from the dot it ended on.
int dots_of(const pc::BusOperation& op, const pc::TimingPreset& cost);

} // namespace explain
