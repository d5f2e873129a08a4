// The 320x200 picture at 4:3 on a larger size with sharp scaling: where it goes in
// an area, the whole factors of the nearest-neighbour pass, and the scaler that
// does both passes on the CPU. The window and the recorder both show it this way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/machine.hpp"

namespace run {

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

} // namespace run
