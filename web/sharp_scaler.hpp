// The page's picture at the size it is shown: whole-number nearest-neighbour
// upscaling, then linear to the exact size, computed here in one pass.
//
// Measured in headless Chromium without a GPU: a canvas the compositor has to
// scale smoothly costs about a third more CPU than one it shows pixel for
// pixel, more than this pass and the upload of its result. So the page gives
// the browser a canvas of exactly its device pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/machine.hpp"

namespace web {

class SharpScaler {
public:
    // The size shown, in device pixels. Every row is drawn on the next scale().
    void resize(int width, int height);

    // Takes rows [first, end) of the 320 x 200 RGBA frame as changed and redraws
    // the output rows that show them; returns those rows as [*out_first, *out_end).
    void scale(const uint32_t* frame, int first, int end, int* out_first, int* out_end);

    const uint32_t* pixels() const { return out_.get(); } // RGBA, rows of width()
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Tap {
        int index;       // the source pixel
        uint32_t weight; // of the source pixel after it, 0 to 256
    };
    static void taps(Tap* taps, int size, int source);

    int width_ = 0;
    int height_ = 0;
    bool all_ = true;
    std::unique_ptr<Tap[]> columns_;
    std::unique_ptr<Tap[]> rows_;
    std::unique_ptr<uint32_t[]> across_; // the 200 source rows scaled across to width_
    std::unique_ptr<uint32_t[]> out_;
};

} // namespace web
