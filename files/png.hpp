// Frames as PNG files: the screenshots of the window and the inspector, and the
// recorder's single frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.hpp"
#include "pc/machine.hpp"

namespace files {

// ---- png.cpp --------------------------------------------------------------------

// The picture's colours in ascending order, so that a palette made from them
// depends on the picture alone; empty when there are more than 256.
std::vector<uint32_t> frame_palette(const uint32_t* pixels, size_t count);
// Where rgb stands in such a palette; rgb must be in it.
uint8_t palette_index(const std::vector<uint32_t>& palette, uint32_t rgb);

// Frame as a 320x200 PNG: indexed colour when it has at most 256 colours (the
// effect's frames have a handful of greys), RGB otherwise. The same frame always
// gives the same bytes.
std::vector<uint8_t> encode_png(const pc::Frame& frame);
// The same for a picture of width x height pixels, 0x00RRGGBB, row after row.
std::vector<uint8_t> encode_png(const uint32_t* pixels, int width, int height);

// Writes frame as a 320x200 PNG at path. The file appears only when complete
// (written beside it, then renamed); on failure nothing is left behind.
void write_png_file(const std::string& path, const pc::Frame& frame); // throws IoError
// The same for a picture of width x height pixels, 0x00RRGGBB, row after row.
void write_png_file(const std::string& path, const uint32_t* pixels, int width, int height);

// ---- screenshot.cpp -------------------------------------------------------------

// Saves a picture of width x height pixels (0x00RRGGBB, row after row: the
// frame as the window shows it, sharp-scaled at 4:3) as tubes-NNNN.png in
// directory ("." for the current one), with the first number from 0001 up that
// is not taken; an existing file is never replaced, even by another program
// saving at the same moment. Returns the path written. Throws IoError.
std::string save_screenshot(const std::string& directory, const uint32_t* pixels, int width, int height);
// The frame's own 320x200 pixels, the same way.
std::string save_screenshot(const std::string& directory, const pc::Frame& frame);
// A saved file's path as a message names it: absolute, which says where it is
// to someone who started the program from a menu, or from another folder.
std::string where(const std::string& path);

} // namespace files
