// The SDL2 window front end: the effect in a window, where the picture goes in
// it, how it is scaled, and its screenshots.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "run/options.hpp"

namespace window {

// ---- window.cpp -------------------------------------------------------------------

// The effect in an SDL2 window until Space or the window is closed. Returns the
// effect's exit code, or nothing when no window could be opened, and then says
// why in `why` if given.
std::optional<int> show(const run::ViewOptions& options, std::string* why = nullptr);

// ---- scaler.cpp -------------------------------------------------------------------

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

// The same sharp scaling done on the CPU, for hosts whose only OpenGL is itself
// a software rasterizer (a virtual X server, a machine without a GPU driver):
// there, drawing a 320x200 texture through two scaled passes costs more than a
// core, while this costs one pass over the window's pixels. Every output pixel
// is what nearest-neighbour by the factors of prescale_for followed by a linear
// pass gives: one source pixel inside a block, a blend of two across an edge.
class SharpScaler {
public:
    void resize(int width, int height); // the size the picture is shown at
    // Writes the picture: height rows of width pixels, 0x00RRGGBB, each row
    // `pitch` pixels after the one before. Rows that would come out as they did
    // from the last call are not written: `out` must still hold that picture,
    // unless resize or forget has been called since.
    void scale(const pc::Frame& frame, uint32_t* out, int pitch);
    void forget(); // the next call writes every row
    const pc::Frame* last() const { return previous_.get(); } // the frame last scaled, if any

private:
    struct Tap {
        int index;      // source pixel
        uint32_t weight; // of the next source pixel, 0 to 256
    };
    static std::vector<Tap> taps(int size, int source, int factor);

    int width_ = 0;
    int height_ = 0;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    std::vector<uint32_t> across_;   // source rows scaled across: 200 rows of width, run starts filled
    std::vector<int> run_start_;     // the first row of the run of equal rows that row y is in
    std::vector<uint8_t> changed_;   // row y differs from the last frame's
    std::unique_ptr<pc::Frame> previous_; // the frame last scaled
    bool redraw_all_ = true;
};

// ---- screenshot.cpp ---------------------------------------------------------------

// Saves frame as tubes-NNNN.png in directory ("." for the current one), with the
// first number from 0001 up that is not taken; an existing file is never
// replaced, even by another program saving at the same moment. Returns the path
// written. Throws IoError.
std::string save_screenshot(const std::string& directory, const pc::Frame& frame);

} // namespace window
