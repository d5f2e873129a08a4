// Where the 320x200 picture goes in an area and how it is scaled there: 4:3,
// whole factors by nearest neighbour, then linear to the exact size.
#include "run/scaler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

// SSE2 is part of every x86-64: where the compiler targets it, the two loops
// that make most of the picture (scaling a source row across, blending two
// rows) work on four pixels at once. Elsewhere (the WebAssembly page, other
// processors) the plain loops below give the same pixels; TUBES_SCALER_PLAIN
// chooses them on x86-64 too, for the tests.
#if defined(__SSE2__) && !defined(TUBES_SCALER_PLAIN)
#define TUBES_SCALER_SSE2 1
#include <emmintrin.h>
#endif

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

// a + (b - a) x weight / 256 in each of the four bytes of a pixel at once: bytes
// 0 and 2 side by side in one multiply, bytes 1 and 3 in another; no byte can
// carry into the next. Every byte is blended alike, whatever it holds, so the
// scaler serves any order of channels: 0x00RRGGBB keeps its top byte 0, and
// RGBA (as a canvas takes it) its alpha of 255.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t even = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8;
    const uint32_t odd = ((a >> 8 & 0xFF00FF) * keep + (b >> 8 & 0xFF00FF) * weight);
    return (even & 0xFF00FF) | (odd & 0xFF00FF00);
}

#ifdef TUBES_SCALER_SSE2
// The same for four pixels a and b, each byte widened to 16 bits: pixels 0
// and 1 by the four weights of each in weights01, pixels 2 and 3 by
// weights23. a x (256 - w) + b x w is at most 255 x 256, so it fits the 16
// bits and the low half of each product is the whole of it. All four bytes
// alike, as blend() does.
__m128i blend4(__m128i a, __m128i b, __m128i weights01, __m128i weights23) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i whole = _mm_set1_epi16(256);
    const auto half = [&](__m128i a16, __m128i b16, __m128i weights) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a16, _mm_sub_epi16(whole, weights)),
                                          _mm_mullo_epi16(b16, weights));
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i low = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weights01);
    const __m128i high = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weights23);
    return _mm_packus_epi16(low, high);
}
#endif

// count pixels of two rows blended by weight.
void blend_rows(const uint32_t* upper, const uint32_t* lower, uint32_t weight, uint32_t* line, int count) {
    int x = 0;
#ifdef TUBES_SCALER_SSE2
    const __m128i weights = _mm_set1_epi16(static_cast<int16_t>(weight));
    for (; x + 4 <= count; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), blend4(a, b, weights, weights));
    }
#endif
    for (; x < count; ++x) {
        line[x] = blend(upper[x], lower[x], weight);
    }
}

} // namespace

void sharp_taps(SharpTap* t, int size, int source, int factor) {
    // Where each output pixel's centre falls on the prescaled picture, in its
    // pixels, as a linear sampler places it; the two prescaled pixels around it
    // come from one source pixel except across a block edge.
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
        t[o] = {a, a == b ? 0u : static_cast<uint32_t>(std::lround(fraction * 256))};
    }
}

std::vector<SharpScaler::Tap> SharpScaler::taps(int size, int source, int factor) {
    std::vector<Tap> t(static_cast<size_t>(size));
    sharp_taps(t.data(), size, source, factor);
    return t;
}

bool changed_spans(const pc::Frame& before, const pc::Frame& after, RowSpans& spans) {
    constexpr int CHUNK = 4; // pixels compared at once (the compiler makes this two loads and compares)
    static_assert(pc::FRAME_WIDTH % CHUNK == 0);
    // Where the machine says what changed since `before`, only that is looked at:
    // columns in whole bytes of the planes, so whole chunks.
    const bool told = after.changes_since != 0 && after.changes_since == before.number;
    bool any = false;
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        const uint32_t* a = &before.pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH];
        const uint32_t* b = &after.pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH];
        Span& span = spans[static_cast<size_t>(y)];
        int begin = 0;
        int end = pc::FRAME_WIDTH;
        if (told) {
            const pc::Frame::Columns changed = after.changed[static_cast<size_t>(y)];
            begin = changed.begin / CHUNK * CHUNK;
            end = (changed.end + CHUNK - 1) / CHUNK * CHUNK;
        }
        while (begin < end && std::memcmp(a + begin, b + begin, CHUNK * sizeof(uint32_t)) == 0) {
            begin += CHUNK;
        }
        if (begin >= end) {
            span = {};
            continue;
        }
        while (a[begin] == b[begin]) {
            ++begin;
        }
        while (std::memcmp(a + end - CHUNK, b + end - CHUNK, CHUNK * sizeof(uint32_t)) == 0) {
            end -= CHUNK;
        }
        while (a[end - 1] == b[end - 1]) {
            --end;
        }
        span = {begin, end};
        any = true;
    }
    return any;
}

namespace {

// Two rectangles of damage become one while that pushes at most this many
// pixels that did not change: roughly what handing the display one more
// rectangle costs (a request, its clipping, a call into the copy), in pixels
// copied. The effect's frames come to six or seven rectangles; on Xvfb, limits
// from 256 to 32768 made no difference to the X server's time beyond noise.
constexpr int64_t MERGE_SLACK = 4096;

constexpr int MOST_STORES = 16; // the longest run scaled across a run at a time

} // namespace

void SharpScaler::resize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    const Prescale factor = prescale_for({0, 0, width_, height_}, 1 << 16);
    columns_ = taps(width_, pc::FRAME_WIDTH, factor.x);
    rows_ = taps(height_, pc::FRAME_HEIGHT, factor.y);
    // Output column x reads source column index and, when it blends, index + 1;
    // both only grow with x, so the columns that read a span of the source are
    // one run, found from two tables.
    first_reading_.assign(pc::FRAME_WIDTH + 1, width_);
    first_past_.assign(pc::FRAME_WIDTH + 1, width_);
    const auto last_read = [&](int x) {
        const Tap tap = columns_[static_cast<size_t>(x)];
        return tap.index + (tap.weight != 0 ? 1 : 0);
    };
    for (int s = 0, reading = 0, past = 0; s <= pc::FRAME_WIDTH; ++s) {
        while (reading < width_ && last_read(reading) < s) {
            ++reading;
        }
        while (past < width_ && columns_[static_cast<size_t>(past)].index < s) {
            ++past;
        }
        first_reading_[static_cast<size_t>(s)] = reading;
        first_past_[static_cast<size_t>(s)] = past;
    }
    // Source pixel s covers the output columns from first_past_[s] on: some
    // copies of it, then at most one blend with s + 1 where its block ends (the
    // prescaled picture is at least as large as the output, so no two output
    // pixels fall in one prescaled pixel). A row is scaled across pixel by
    // pixel as those runs, the copies stored a fixed number at a time.
    run_start_.assign(pc::FRAME_WIDTH + 1, width_);
    run_blend_.assign(pc::FRAME_WIDTH, 0);
    run_weights_.assign(static_cast<size_t>(pc::FRAME_WIDTH) * 4, 0);
    longest_run_ = 1;
    runs_fit_ = true;
    for (int source = 0; source < pc::FRAME_WIDTH; ++source) {
        const int start = first_past_[static_cast<size_t>(source)];
        const int end = first_past_[static_cast<size_t>(source) + 1];
        int copies = 0;
        uint32_t weight = 0;
        for (int x = start; x < end; ++x) {
            const Tap tap = columns_[static_cast<size_t>(x)];
            if (tap.weight == 0 && weight == 0) {
                ++copies;
            } else if (weight == 0 && x == end - 1) {
                weight = tap.weight;
            } else {
                runs_fit_ = false; // never seen; the taps one by one then
            }
        }
        run_start_[static_cast<size_t>(source)] = start;
        run_blend_[static_cast<size_t>(source)] = start + copies;
        std::fill_n(&run_weights_[static_cast<size_t>(source) * 4], 4, static_cast<uint16_t>(weight));
        longest_run_ = std::max(longest_run_, end - start);
    }
    runs_fit_ = runs_fit_ && longest_run_ <= MOST_STORES; // beyond 16x, the taps one by one
    // The first output row that shows each source row alone. From about two
    // output rows a source row on, every source row has one: of the rows
    // reading it, only the one at each block edge blends it with a neighbour.
    anchor_.assign(pc::FRAME_HEIGHT, -1);
    for (int y = height_ - 1; y >= 0; --y) {
        const Tap tap = rows_[static_cast<size_t>(y)];
        if (tap.weight == 0) {
            anchor_[static_cast<size_t>(tap.index)] = y;
        }
    }
    for (Across& slot : across_) {
        slot.pixels.assign(static_cast<size_t>(width_), 0);
        slot.row = -1;
    }
    redraw_all_ = true;
}

SharpScaler::Columns SharpScaler::reach(Span span) const {
    if (span.empty()) {
        return {};
    }
    return {first_reading_[static_cast<size_t>(span.begin)], first_past_[static_cast<size_t>(span.end)]};
}

// Columns begin to end of a row as the runs of its source pixels. Left to
// right, each pixel's copies are stored STORES at a time, overrunning into the
// next pixel's columns, which that pixel then writes over, and its blend
// follows (by weight 0 the pixel itself, landing on the next pixel's first
// column). So a pixel is taken that way only while all it stores lies before
// end; the last few, and a run that the columns begin inside, are written
// exactly.
template <int STORES>
void SharpScaler::expand_runs(const uint32_t* source, int begin, int end, uint32_t* row) const {
    const int* start = run_start_.data();
    const int* blend_at = run_blend_.data();
    const uint16_t* weights = run_weights_.data();
    const auto exactly = [&](int s, int from) {
        const uint32_t pixel = source[s];
        const int to = std::min(start[s + 1], end);
        for (int x = from; x < std::min(blend_at[s], to); ++x) {
            row[x] = pixel;
        }
        if (blend_at[s] < to) { // only where the run ends in a blend, so s + 1 is a pixel
            row[blend_at[s]] = blend(pixel, source[s + 1], weights[4 * s]);
        }
    };
    int s = columns_[static_cast<size_t>(begin)].index;
    if (start[s] < begin) {
        exactly(s, begin);
        ++s;
    }
#ifdef TUBES_SCALER_SSE2
    // Four source pixels at a time: their four blends with the pixel after
    // each in one go, then each pixel's copies as whole vectors of it.
    const auto copies = [&](int x, __m128i pixel) {
        for (int k = 0; k < STORES; k += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + k), pixel);
        }
    };
    for (; s + 4 < pc::FRAME_WIDTH && start[s + 3] + STORES < end; s += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + s));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + s + 1));
        const __m128i blends = blend4(pixels, next, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * s)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * s + 8)));
        copies(start[s], _mm_shuffle_epi32(pixels, 0x00));
        row[blend_at[s]] = static_cast<uint32_t>(_mm_cvtsi128_si32(blends));
        copies(start[s + 1], _mm_shuffle_epi32(pixels, 0x55));
        row[blend_at[s + 1]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(blends, 0x55)));
        copies(start[s + 2], _mm_shuffle_epi32(pixels, 0xAA));
        row[blend_at[s + 2]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(blends, 0xAA)));
        copies(start[s + 3], _mm_shuffle_epi32(pixels, 0xFF));
        row[blend_at[s + 3]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(blends, 0xFF)));
    }
#endif
    for (; s + 1 < pc::FRAME_WIDTH && start[s] + STORES < end; ++s) {
        const uint32_t pixel = source[s];
        uint32_t* at = row + start[s];
        for (int k = 0; k < STORES; ++k) {
            at[k] = pixel;
        }
        row[blend_at[s]] = blend(pixel, source[s + 1], weights[4 * s]);
    }
    for (; start[s] < end; ++s) {
        exactly(s, start[s]);
    }
}

void SharpScaler::expand(const uint32_t* source, int begin, int end, uint32_t* row) const {
    if (begin >= end) {
        return;
    }
    if (!runs_fit_) {
        for (int x = begin; x < end; ++x) {
            const Tap tap = columns_[static_cast<size_t>(x)];
            row[x] = tap.weight == 0 ? source[tap.index] : blend(source[tap.index], source[tap.index + 1], tap.weight);
        }
    } else if (longest_run_ <= 4) {
        expand_runs<4>(source, begin, end, row);
    } else if (longest_run_ <= 8) {
        expand_runs<8>(source, begin, end, row);
    } else {
        expand_runs<16>(source, begin, end, row);
    }
}

// A source row with no anchor, scaled across once a frame into a row of its
// own, in the columns that read any pixel that changed in it or in the rows
// above and below it: all that the blended output rows reading it want.
const uint32_t* SharpScaler::scale_across(const pc::Frame& frame, int row) {
    Across& slot = across_[static_cast<size_t>(row) % across_.size()];
    if (slot.row == row) {
        return slot.pixels.data();
    }
    slot.row = row;
    Span span = spans_[static_cast<size_t>(row)];
    for (const int near : {row - 1, row + 1}) {
        if (near >= 0 && near < pc::FRAME_HEIGHT && !spans_[static_cast<size_t>(near)].empty()) {
            const Span other = spans_[static_cast<size_t>(near)];
            span = span.empty() ? other : Span{std::min(span.begin, other.begin), std::max(span.end, other.end)};
        }
    }
    const Columns columns = reach(span);
    expand(&frame.pixels[static_cast<size_t>(row) * pc::FRAME_WIDTH], columns.begin, columns.end, slot.pixels.data());
    return slot.pixels.data();
}

// Source row `row` scaled across, all of it as it now is: its anchor in out,
// rewritten once a frame where its own pixels changed (out holds the last
// picture, so the rest of the row is already right), or its own row.
const uint32_t* SharpScaler::scaled_row(const pc::Frame& frame, int row, uint32_t* out, int pitch) {
    const int anchor = anchor_[static_cast<size_t>(row)];
    if (anchor < 0) {
        return scale_across(frame, row);
    }
    uint32_t* line = out + static_cast<ptrdiff_t>(anchor) * pitch;
    if (!expanded_[static_cast<size_t>(row)]) {
        expanded_[static_cast<size_t>(row)] = true;
        const Columns columns = reach(spans_[static_cast<size_t>(row)]);
        expand(&frame.pixels[static_cast<size_t>(row) * pc::FRAME_WIDTH], columns.begin, columns.end, line);
    }
    return line;
}

const std::vector<Rect>& SharpScaler::scale(const pc::Frame& frame, uint32_t* out, int pitch) {
    damage_.clear();
    const bool all = redraw_all_ || !previous_;
    if (all) {
        spans_.fill({0, pc::FRAME_WIDTH});
    } else if (!changed_spans(*previous_, frame, spans_)) {
        previous_->number = frame.number; // and its pixels are this frame's
        return damage_;
    }
    expanded_.fill(false);
    for (Across& slot : across_) {
        slot.row = -1;
    }

    // Down the output: each row from the one or two source rows it reads, where
    // either changed. A row showing one source row is that row's anchor or a
    // copy of it; a blend reads the anchors above and below (the one below
    // scaled across ahead of its turn). Consecutive rows of damage gather into
    // rectangles while little that is unchanged rides along.
    int64_t covered = 0; // pixels of the open rectangle that changed
    for (int y = 0; y < height_; ++y) {
        const Tap tap = rows_[static_cast<size_t>(y)];
        Span span = spans_[static_cast<size_t>(tap.index)];
        if (tap.weight != 0) {
            const Span lower = spans_[static_cast<size_t>(tap.index) + 1];
            if (span.empty()) {
                span = lower;
            } else if (!lower.empty()) {
                span = {std::min(span.begin, lower.begin), std::max(span.end, lower.end)};
            }
        }
        const Columns columns = reach(span);
        if (columns.begin >= columns.end) {
            continue;
        }
        const int count = columns.end - columns.begin;
        uint32_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
        const uint32_t* upper = scaled_row(frame, tap.index, out, pitch);
        // The tubes are vertical, so a row often equals the one below where it
        // matters: blending the two gives either, and a copy is cheaper.
        bool pure = tap.weight == 0;
        if (!pure) {
            const int first = columns_[static_cast<size_t>(columns.begin)].index;
            const int last = std::min(pc::FRAME_WIDTH - 1, columns_[static_cast<size_t>(columns.end) - 1].index + 1);
            const uint32_t* source = &frame.pixels[static_cast<size_t>(tap.index) * pc::FRAME_WIDTH];
            pure = std::memcmp(source + first, source + pc::FRAME_WIDTH + first,
                               static_cast<size_t>(last - first + 1) * sizeof(uint32_t)) == 0;
        }
        if (pure) {
            if (upper != line) {
                std::memcpy(line + columns.begin, upper + columns.begin, static_cast<size_t>(count) * sizeof(uint32_t));
            }
        } else {
            const uint32_t* lower = scaled_row(frame, tap.index + 1, out, pitch);
            blend_rows(upper + columns.begin, lower + columns.begin, tap.weight, line + columns.begin, count);
        }

        Rect* open = damage_.empty() ? nullptr : &damage_.back();
        if (open != nullptr && open->y + open->h == y) {
            const int left = std::min(open->x, columns.begin);
            const int right = std::max(open->x + open->w, columns.end);
            const int64_t merged = static_cast<int64_t>(right - left) * (open->h + 1);
            if (merged - (covered + count) <= MERGE_SLACK) {
                *open = {left, open->y, right - left, open->h + 1};
                covered += count;
                continue;
            }
        }
        damage_.push_back({columns.begin, y, count, 1});
        covered = count;
    }

    if (!previous_) {
        previous_ = std::make_unique<pc::Frame>();
    }
    previous_->number = frame.number;
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        const Span span = spans_[static_cast<size_t>(y)];
        if (!span.empty()) {
            const size_t at = static_cast<size_t>(y) * pc::FRAME_WIDTH + static_cast<size_t>(span.begin);
            std::memcpy(&previous_->pixels[at], &frame.pixels[at],
                        static_cast<size_t>(span.end - span.begin) * sizeof(uint32_t));
        }
    }
    redraw_all_ = false;
    return damage_;
}

void SharpScaler::forget() { redraw_all_ = true; }

std::vector<uint32_t> sharp_picture(const pc::Frame& frame, int width, int height) {
    SharpScaler scaler;
    scaler.resize(width, height);
    std::vector<uint32_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height));
    scaler.scale(frame, picture.data(), width);
    return picture;
}

} // namespace run
