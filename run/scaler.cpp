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
    // pixels fall in one prescaled pixel). Across is written pixel by pixel as
    // that run, its copies stored a fixed number at a time.
    runs_.assign(pc::FRAME_WIDTH, {});
    longest_run_ = 1;
    runs_fit_ = true;
    constexpr int MOST_STORES = 16; // the largest run expand() takes
    for (int source = 0; source < pc::FRAME_WIDTH; ++source) {
        Run& run = runs_[static_cast<size_t>(source)];
        run.start = first_past_[static_cast<size_t>(source)];
        const int end = first_past_[static_cast<size_t>(source) + 1];
        for (int x = run.start; x < end; ++x) {
            const Tap tap = columns_[static_cast<size_t>(x)];
            if (tap.weight == 0 && run.weight == 0) {
                ++run.copies;
            } else if (run.weight == 0 && x == end - 1) {
                run.weight = tap.weight;
            } else {
                runs_fit_ = false; // never seen; the taps one by one then
            }
        }
        longest_run_ = std::max(longest_run_, end - run.start);
    }
    runs_fit_ = runs_fit_ && longest_run_ <= MOST_STORES; // beyond 16x, the taps one by one
    for (Across& slot : across_) {
        slot.pixels.assign(static_cast<size_t>(width_ + MOST_STORES) + 1, 0);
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

// Source pixels first to last of a row into their runs of across. Left to
// right, each pixel's copies are stored STORES at a time, overrunning into the
// next pixel's columns, which that pixel then writes over; past the last they
// land in columns no output row reads this frame. A blend by weight 0 is the
// pixel itself.
template <int STORES>
void SharpScaler::expand(const uint32_t* source, int first, int last, uint32_t* across) const {
    for (int s = first; s <= last; ++s) {
        const Run run = runs_[static_cast<size_t>(s)];
        const uint32_t pixel = source[s];
        uint32_t* at = across + run.start;
        for (int k = 0; k < STORES; ++k) {
            at[k] = pixel;
        }
        at[run.copies] = blend(pixel, source[std::min(s + 1, pc::FRAME_WIDTH - 1)], run.weight);
    }
}

// Source row `row` scaled across, once a frame, in the columns that read any
// pixel that changed in it or in the rows above and below it: all that the
// output rows reading it want.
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
    if (columns.begin >= columns.end) {
        return slot.pixels.data();
    }
    const uint32_t* source = &frame.pixels[static_cast<size_t>(row) * pc::FRAME_WIDTH];
    uint32_t* across = slot.pixels.data();
    if (!runs_fit_) {
        for (int x = columns.begin; x < columns.end; ++x) {
            const Tap tap = columns_[static_cast<size_t>(x)];
            across[x] = tap.weight == 0 ? source[tap.index] : blend(source[tap.index], source[tap.index + 1], tap.weight);
        }
        return across;
    }
    const int first = columns_[static_cast<size_t>(columns.begin)].index;
    const int last = columns_[static_cast<size_t>(columns.end) - 1].index;
    if (longest_run_ <= 4) {
        expand<4>(source, first, last, across);
    } else if (longest_run_ <= 8) {
        expand<8>(source, first, last, across);
    } else {
        expand<16>(source, first, last, across);
    }
    return across;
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
    for (Across& slot : across_) {
        slot.row = -1;
    }

    // Down the output: each row from the one or two source rows it reads, scaled
    // across only where either changed. Consecutive rows of damage gather into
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
        uint32_t* line = out + static_cast<ptrdiff_t>(y) * pitch + columns.begin;
        const uint32_t* upper = scale_across(frame, tap.index) + columns.begin;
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
            std::memcpy(line, upper, static_cast<size_t>(count) * sizeof(uint32_t));
        } else {
            const uint32_t* lower = scale_across(frame, tap.index + 1) + columns.begin;
            for (int x = 0; x < count; ++x) {
                line[x] = blend(upper[x], lower[x], tap.weight);
            }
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
            std::memcpy(&previous_->pixels[at], &frame.pixels[at], static_cast<size_t>(span.end - span.begin) * sizeof(uint32_t));
        }
    }
    redraw_all_ = false;
    return damage_;
}

void SharpScaler::forget() { redraw_all_ = true; }

} // namespace run
