// Frames as PNG files: the window's screenshots and the recorder's single frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "run/output_file.hpp"

namespace run {

// ---- image.cpp ------------------------------------------------------------------

// The frame's colours in ascending order, so that a palette made from them
// depends on the picture alone; empty when there are more than 256.
std::vector<uint32_t> frame_palette(const pc::Frame& frame);
std::vector<uint32_t> pixel_palette(const uint32_t* pixels, size_t count); // the same for any picture
// Where rgb stands in such a palette; rgb must be in it.
uint8_t palette_index(const std::vector<uint32_t>& palette, uint32_t rgb);

// Frame as a 320x200 PNG: indexed colour when it has at most 256 colours (the
// effect's frames have a handful of greys), RGB otherwise. The same frame always
// gives the same bytes.
std::vector<uint8_t> encode_png(const pc::Frame& frame);
// Any picture of width x height 0x00RRGGBB pixels, the same way.
std::vector<uint8_t> encode_png(const uint32_t* pixels, int width, int height);

// Writes frame as a 320x200 PNG at path. The file appears only when complete
// (written beside it, then renamed); on failure nothing is left behind.
void write_png_file(const std::string& path, const pc::Frame& frame); // throws IoError

} // namespace run
