// The SDL2 window front end: where the picture goes in the window, how it is
// scaled, and its screenshots. run_window itself is declared in frontends.hpp.
#pragma once

#include <string>

#include "pc/machine.hpp"

namespace host {

// ---- window.cpp -------------------------------------------------------------------

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in an area of width x height: where the
// 320x200 picture goes, each pixel 1.2 times as tall as wide, as a 4:3 monitor
// showed mode 0x0D. The rest of the area stays black.
Rect fit_4_3(int width, int height);

// Whole factors for the nearest-neighbour pass that comes before the linear one:
// the smallest multiples of 320 and 200 at least as large as the shown
// rectangle, so that the linear pass only shrinks and every pixel edge is at most
// one screen pixel soft. Never more than max_texture_size on either side.
struct Prescale {
    int x = 1;
    int y = 1;
    bool operator==(const Prescale&) const = default;
};
Prescale prescale_for(const Rect& shown, int max_texture_size);

// Saves frame as tubes-NNNN.png in directory ("." for the current one), with the
// first number from 0001 up that is not taken; an existing file is never
// replaced, even by another program saving at the same moment. Returns the path
// written. Throws IoError.
std::string save_screenshot(const std::string& directory, const pc::Frame& frame);

} // namespace host
