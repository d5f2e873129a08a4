// Sharp scaling of the frame for the page: nearest-neighbour by whole factors,
// then linear to the size shown, as one pass of two-tap blends.
#include "web/sharp_scaler.hpp"

#include <algorithm>
#include <cmath>

namespace web {
namespace {

// a and b mixed, b weighing w/256; two colour channels at a time in each half
// of a 32-bit word, alpha (255 in both) staying 255.
uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t red_blue = ((a & 0x00FF00FF) * v + (b & 0x00FF00FF) * w) >> 8 & 0x00FF00FF;
    const uint32_t green_alpha = ((a >> 8 & 0x00FF00FF) * v + (b >> 8 & 0x00FF00FF) * w) >> 8 & 0x00FF00FF;
    return red_blue | green_alpha << 8;
}

} // namespace

// The whole factor is the smallest that makes the prescaled picture at least as
// large as the output, so the linear pass only shrinks and a pixel edge is never
// more than one output pixel soft. Each output pixel's centre is placed on the
// prescaled picture as a linear sampler places it; its two prescaled neighbours
// come from one source pixel except across a block edge.
void SharpScaler::taps(Tap* result, int size, int source) {
    const int factor = std::max(1, (size + source - 1) / source);
    const int prescaled = source * factor;
    for (int o = 0; o < size; ++o) {
        const double u = (o + 0.5) * prescaled / size - 0.5;
        int p = static_cast<int>(std::floor(u));
        double fraction = u - p;
        if (p < 0) {
            p = 0;
            fraction = 0;
        }
        if (p >= prescaled - 1) {
            p = prescaled - 1;
            fraction = 0;
        }
        const int a = p / factor;
        const int b = (p + 1) / factor;
        result[o] = {a, a == b ? 0u : static_cast<uint32_t>(std::lround(fraction * 256))};
    }
}

void SharpScaler::resize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    columns_.reset(new Tap[width_]);
    rows_.reset(new Tap[height_]);
    taps(columns_.get(), width_, pc::FRAME_WIDTH);
    taps(rows_.get(), height_, pc::FRAME_HEIGHT);
    across_.reset(new uint32_t[static_cast<size_t>(width_) * pc::FRAME_HEIGHT]);
    out_.reset(new uint32_t[static_cast<size_t>(width_) * height_]);
    all_ = true;
}

void SharpScaler::scale(const uint32_t* frame, int first, int end, int* out_first, int* out_end) {
    if (all_) {
        first = 0;
        end = pc::FRAME_HEIGHT;
        all_ = false;
    }
    for (int row = first; row < end; ++row) {
        const uint32_t* in = frame + row * pc::FRAME_WIDTH;
        uint32_t* across = &across_[static_cast<size_t>(row) * width_];
        for (int x = 0; x < width_; ++x) {
            const Tap tap = columns_[x];
            across[x] = tap.weight == 0 ? in[tap.index] : blend(in[tap.index], in[tap.index + 1], tap.weight);
        }
    }
    // Output row y shows source rows rows_[y].index and, when weighted, the one
    // after it; the taps rise with y, so the rows to redraw are one run.
    *out_first = height_;
    *out_end = 0;
    for (int y = 0; y < height_; ++y) {
        const Tap tap = rows_[y];
        const int last = tap.index + (tap.weight != 0 ? 1 : 0);
        if (last < first || tap.index >= end) {
            continue;
        }
        *out_first = std::min(*out_first, y);
        *out_end = y + 1;
        const uint32_t* a = &across_[static_cast<size_t>(tap.index) * width_];
        uint32_t* out = &out_[static_cast<size_t>(y) * width_];
        if (tap.weight == 0) {
            std::copy(a, a + width_, out);
        } else {
            const uint32_t* b = a + width_;
            for (int x = 0; x < width_; ++x) {
                out[x] = blend(a[x], b[x], tap.weight);
            }
        }
    }
}

} // namespace web
