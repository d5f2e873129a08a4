// Where the 320x200 picture goes in an area and how it is scaled there: 4:3,
// whole factors by nearest neighbour, then linear to the exact size.
#include "run/scaler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace run {

Rect fit_4_3(int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    Rect r;
    if (static_cast<int64_t>(width) * 3 >= static_cast<int64_t>(height) * 4) {
        r.h = height;
        r.w = static_cast<int>((static_cast<int64_t>(height) * 4 + 1) / 3); // to the nearest pixel
    } else {
        r.w = width;
        r.h = static_cast<int>((static_cast<int64_t>(width) * 3 + 2) / 4);
    }
    r.w = std::min(r.w, width);
    r.h = std::min(r.h, height);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

Prescale prescale_for(const Rect& shown, int max_texture_size) {
    const auto factor = [&](int size, int source) {
        const int wanted = std::max(1, (size + source - 1) / source);
        return std::max(1, std::min(wanted, max_texture_size / source));
    };
    return {factor(shown.w, pc::FRAME_WIDTH), factor(shown.h, pc::FRAME_HEIGHT)};
}

namespace {

// a + (b - a) x weight / 256 in each of the three channels at once: red and blue
// side by side in one multiply, green in another; no channel can carry into the
// next.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t red_blue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8;
    const uint32_t green = ((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8;
    return (red_blue & 0xFF00FF) | (green & 0x00FF00);
}

} // namespace

std::vector<SharpScaler::Tap> SharpScaler::taps(int size, int source, int factor) {
    // Where each output pixel's centre falls on the prescaled picture, in its
    // pixels, as a linear sampler places it; the two prescaled pixels around it
    // come from one source pixel except across a block edge.
    const int prescaled = source * factor;
    std::vector<Tap> t(static_cast<size_t>(size));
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
        t[o] = {a, a == b ? 0u : static_cast<uint32_t>(std::lround(fraction * 256))};
    }
    return t;
}

namespace {

// Rows of across_ lie this many pixels apart: a little more than the width, and
// never a multiple of 4 KiB. Rows 4 KiB apart (a 1024-pixel-wide window) share
// their cache sets and alias in the store buffer, and blending two of them into
// a line ran five times slower than at 1000 or 1040 pixels.
size_t across_stride(int width) {
    size_t stride = static_cast<size_t>(width) + 16;
    if (stride % 1024 == 0) {
        stride += 16;
    }
    return stride;
}

} // namespace

void SharpScaler::resize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    const Prescale factor = prescale_for({0, 0, width_, height_}, 1 << 16);
    columns_ = taps(width_, pc::FRAME_WIDTH, factor.x);
    rows_ = taps(height_, pc::FRAME_HEIGHT, factor.y);
    across_.assign(static_cast<size_t>(pc::FRAME_HEIGHT) * across_stride(width_), 0);
    run_start_.assign(pc::FRAME_HEIGHT, 0);
    changed_.assign(pc::FRAME_HEIGHT, 1);
    redraw_all_ = true;
}

void SharpScaler::scale(const pc::Frame& frame, uint32_t* out, int pitch) {
    // The tubes are vertical, so most rows repeat the one above, and many are as
    // they were in the last frame: a run of equal rows is scaled across once, and
    // output rows whose source rows are unchanged are left as they are.
    constexpr size_t ROW_BYTES = pc::FRAME_WIDTH * sizeof(uint32_t);
    const auto source_row = [](const pc::Frame& f, int y) { return &f.pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH]; };
    const size_t stride = across_stride(width_);
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        const uint32_t* row = source_row(frame, y);
        changed_[y] = redraw_all_ || std::memcmp(row, source_row(*previous_, y), ROW_BYTES) != 0;
        if (y > 0 && std::memcmp(row, row - pc::FRAME_WIDTH, ROW_BYTES) == 0) {
            run_start_[y] = run_start_[y - 1];
            continue;
        }
        run_start_[y] = y;
        uint32_t* across = &across_[static_cast<size_t>(y) * stride];
        for (int x = 0; x < width_; ++x) {
            const Tap tap = columns_[x];
            across[x] = tap.weight == 0 ? row[tap.index] : blend(row[tap.index], row[tap.index + 1], tap.weight);
        }
    }
    for (int y = 0; y < height_; ++y) {
        const Tap tap = rows_[y];
        const int upper_run = run_start_[tap.index];
        const bool pure = tap.weight == 0 || run_start_[tap.index + 1] == upper_run;
        if (!changed_[tap.index] && (pure || !changed_[tap.index + 1])) {
            continue;
        }
        const uint32_t* upper = &across_[static_cast<size_t>(upper_run) * stride];
        uint32_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
        if (pure) {
            std::memcpy(line, upper, static_cast<size_t>(width_) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* lower = &across_[static_cast<size_t>(run_start_[tap.index + 1]) * stride];
        for (int x = 0; x < width_; ++x) {
            line[x] = blend(upper[x], lower[x], tap.weight);
        }
    }
    if (!previous_) {
        previous_ = std::make_unique<pc::Frame>();
    }
    previous_->number = frame.number;
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        if (changed_[y]) {
            std::memcpy(&previous_->pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH], source_row(frame, y), ROW_BYTES);
        }
    }
    redraw_all_ = false;
}

void SharpScaler::forget() { redraw_all_ = true; }

} // namespace run
