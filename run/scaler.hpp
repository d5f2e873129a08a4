// The 320x200 picture at 4:3 on a larger size with sharp scaling: where it goes in
// an area, the whole factors of the nearest-neighbour pass, and the scaler that
// does both passes on the CPU. The window, the recorder and the web page all
// show it this way, through this one scaler.
#pragma once

#include <array>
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

// One output pixel of the sharp scaling along one axis: the source pixel it
// shows, blended with the next source pixel by weight (0 inside a block, so
// the pixel is its source's own colour; at most one output pixel per block
// edge is a blend).
struct SharpTap {
    int index;
    uint32_t weight; // of the next source pixel, 0 to 256
};
// The taps of `size` output pixels showing `source` pixels that a whole
// `factor` has prescaled by nearest neighbour, each output pixel's centre
// placed on the prescaled picture as a linear sampler places it.
void sharp_taps(SharpTap* taps, int size, int source, int factor);

// Where a frame differs from another: for each of its rows the columns from the
// first pixel that differs to the last, or none. The effect moves its tubes
// sideways and its frame-time band up and down, so consecutive frames differ in
// a few spans of some rows, an eighth of the pixels or so.
struct Span {
    int begin = 0; // first column that differs
    int end = 0;   // one past the last; begin == end where the row is the same
    bool empty() const { return begin >= end; }
    bool operator==(const Span&) const = default;
};
using RowSpans = std::array<Span, pc::FRAME_HEIGHT>;
// Returns whether any row differs. Where after says what changed since before
// (its changes_since is before's number), only those columns are compared.
bool changed_spans(const pc::Frame& before, const pc::Frame& after, RowSpans& spans);

// The frame as a width x height picture (0x00RRGGBB), sharp-scaled at 4:3 as
// the window shows it: what a screenshot saves.
std::vector<uint32_t> sharp_picture(const pc::Frame& frame, int width, int height);

// The same sharp scaling done on the CPU, for hosts whose only OpenGL is itself
// a software rasterizer (a virtual X server, a machine without a GPU driver):
// there, drawing a 320x200 texture through two scaled passes costs more than a
// core, while this costs one pass over the pixels that changed. Every output
// pixel is what nearest-neighbour by the factors of prescale_for followed by a
// linear pass gives: one source pixel inside a block, a blend of two across an
// edge. Each of a pixel's four bytes is scaled alike and on its own, so the
// picture comes out in the frame's own order of channels: 0x00RRGGBB from the
// machine's frames for the window and the recorder, RGBA with alpha 255 from
// the web page's copy, as its canvas takes it.
class SharpScaler {
public:
    void resize(int width, int height); // the size the picture is shown at
    // Writes the picture: height rows of width pixels, as the frame's, each row
    // `pitch` pixels after the one before. Only pixels that come out other than
    // they did from the last call are written: `out` must still hold that
    // picture, unless resize or forget has been called since (rows written
    // are read back to make the rows around them). Returns the
    // rectangles written, in out's own coordinates: none when nothing changed,
    // the whole picture as one after resize or forget.
    const std::vector<Rect>& scale(const pc::Frame& frame, uint32_t* out, int pitch);
    void forget();                                            // the next call writes every pixel
    const pc::Frame* last() const { return previous_.get(); } // the frame last scaled, if any

private:
    using Tap = SharpTap;
    struct Columns {
        int begin = 0;
        int end = 0;
    };
    static std::vector<Tap> taps(int size, int source, int factor);
    Columns reach(Span span) const; // the output columns that read any of span's pixels

    int width_ = 0;
    int height_ = 0;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    std::vector<int> first_reading_; // for source column s, the first output column that reads s or a later one
    std::vector<int> first_past_;    // ... and the first output column that reads only columns from s on
    // Source pixel s covers the output columns from run_start_[s] to
    // run_start_[s + 1]: copies of it, then at most one blend with s + 1 at
    // run_blend_[s] by the weight in run_weights_ (0 where there is none, and
    // run_blend_[s] is then the next pixel's first column). Each weight is
    // there four times, once for each byte of a pixel, so that the weights of
    // four pixels load as two vectors of 16-bit lanes.
    std::vector<int> run_start_;
    std::vector<int> run_blend_;
    std::vector<uint16_t> run_weights_;
    int longest_run_ = 1;
    bool runs_fit_ = true;
    // Output columns begin to end of source row `source` scaled across, into
    // row; nothing else of row is written.
    void expand(const uint32_t* source, int begin, int end, uint32_t* row) const;
    template <int STORES>
    void expand_runs(const uint32_t* source, int begin, int end, uint32_t* row) const;
    // Each source row is scaled across once a frame, straight into the first
    // output row that shows it alone (its anchor), and the other output rows
    // copy or blend from there: the picture is written once, with no row in
    // between. A source row with no such output row (below about two output
    // rows a source row) is scaled into one of two rows of the scaler's own.
    std::vector<int> anchor_;                       // per source row: its output row, or -1
    std::array<bool, pc::FRAME_HEIGHT> expanded_{}; // in this call
    struct Across {
        int row = -1;
        std::vector<uint32_t> pixels;
    };
    std::array<Across, 2> across_;
    const uint32_t* scaled_row(const pc::Frame& frame, int row, uint32_t* out, int pitch);
    const uint32_t* scale_across(const pc::Frame& frame, int row);
    RowSpans spans_{};                    // what changed in this call
    std::vector<Rect> damage_;            // what this call wrote
    std::unique_ptr<pc::Frame> previous_; // the frame last scaled
    bool redraw_all_ = true;
};

} // namespace run
