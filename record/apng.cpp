// Animated PNG on zlib: chunks, the changed rectangle, packed rows.
#include "record/apng.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <variant>
#include <vector>
#include <zlib.h>

#include "pc/machine.hpp"
#include "record/colour_map.hpp"
#include "record/workers.hpp"

namespace record {

namespace {

using Bytes = std::vector<uint8_t>;

// An APNG frame's delay is a 16-bit numerator over a 16-bit denominator of
// seconds. One frame of the emulated display lasts 800 dots x 449 lines of the
// 25.175 MHz dot clock, 359200/25175000 s, which reduces to 1796/125875: too
// big. The closest fraction that fits is 533/37356, 1.5 parts in 10^8 long
// (54 us an hour).
struct Fraction {
    int64_t num;
    int64_t den;
};

constexpr Fraction closest_16_bit_fraction(int64_t num, int64_t den) {
    Fraction best{0, 1};
    int64_t best_error = den; // |best - num/den| = best_error / (best.den * den)
    for (int64_t d = 1; d <= 0xFFFF; ++d) {
        const int64_t n = (2 * num * d + den) / (2 * den);
        if (n < 1 || n > 0xFFFF)
            continue;
        const int64_t error = n * den > num * d ? n * den - num * d : num * d - n * den;
        if (error * best.den < best_error * d) {
            best = {n, d};
            best_error = error;
        }
    }
    return best;
}

constexpr Fraction DELAY = closest_16_bit_fraction(int64_t{pc::DOTS_PER_LINE} * pc::LINES_PER_FRAME, 25'175'000);
static_assert(DELAY.num == 533 && DELAY.den == 37356);

void put_32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data and the CRC of type and data.
void put_chunk(Bytes& out, const char type[4], const uint8_t* data, size_t size) {
    put_32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}
void put_chunk(Bytes& out, const char type[4], const Bytes& data) { put_chunk(out, type, data.data(), data.size()); }

struct Box {
    int x = 0;
    int y = 0;
    int w = 1;
    int h = 1;
};

// The smallest rectangle holding every pixel that differs; a single pixel when
// none does, since a frame cannot be empty. With whole_rows, the rows that
// differ, from edge to edge: libavcodec's APNG decoder places a frame of
// pixels packed below 8 bits only when it starts at the left edge.
template <typename Pixel>
Box changed_box(const std::vector<Pixel>& before, const std::vector<Pixel>& now, int width, int height,
                bool whole_rows) {
    const auto row = [&](const std::vector<Pixel>& p, int y) { return p.data() + static_cast<size_t>(y) * width; };
    const auto same_row = [&](int y) { return std::memcmp(row(before, y), row(now, y), width * sizeof(Pixel)) == 0; };
    int top = 0;
    while (top < height && same_row(top))
        ++top;
    if (top == height)
        return {};
    int bottom = height - 1;
    while (same_row(bottom))
        --bottom;
    if (whole_rows)
        return {0, top, width, bottom - top + 1};
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const Pixel* a = row(before, y);
        const Pixel* b = row(now, y);
        int x = 0;
        while (x < left && a[x] == b[x])
            ++x;
        left = std::min(left, x);
        int r = width - 1;
        while (r > right && a[r] == b[r])
            --r;
        right = std::max(right, r);
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

// One frame's image data: each row a filter byte (0, none: the PNG book's advice
// for palette images, and the tubes' rows repeat, which deflate finds anyway)
// then the box's pixels packed, deflated.
template <typename Pixel>
Bytes compress_box(const std::vector<Pixel>& pixels, int width, const Box& box, ApngPixels kind) {
    const size_t row_bytes = kind == ApngPixels::palette_4   ? (static_cast<size_t>(box.w) + 1) / 2
                             : kind == ApngPixels::palette_8 ? static_cast<size_t>(box.w)
                                                             : static_cast<size_t>(box.w) * 3;
    Bytes raw((row_bytes + 1) * box.h, 0);
    uint8_t* out = raw.data();
    for (int y = box.y; y < box.y + box.h; ++y) {
        const Pixel* in = pixels.data() + static_cast<size_t>(y) * width + box.x;
        *out++ = 0;
        if constexpr (sizeof(Pixel) == 1) {
            if (kind == ApngPixels::palette_4) {
                for (int x = 0; x + 1 < box.w; x += 2)
                    *out++ = static_cast<uint8_t>(in[x] << 4 | in[x + 1]);
                if (box.w % 2)
                    *out++ = static_cast<uint8_t>(in[box.w - 1] << 4);
            } else {
                out = std::copy(in, in + box.w, out);
            }
        } else {
            for (int x = 0; x < box.w; ++x) {
                *out++ = static_cast<uint8_t>(in[x] >> 16);
                *out++ = static_cast<uint8_t>(in[x] >> 8);
                *out++ = static_cast<uint8_t>(in[x]);
            }
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    // Level 9: a minute of frames comes to 1.19 MB against 1.48 MB at zlib's
    // default, 6, for twice the compressing, which the cores share.
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::bad_alloc();
    packed.resize(size);
    return packed;
}

} // namespace

struct ApngWriter::State {
    files::PendingFile* file = nullptr;
    ApngSettings settings;
    uint64_t palette_offset = 0; // where PLTE's data starts
    ColourMap colours{16};
    uint32_t frame = 0; // frames added so far
    // The frame before, as stored: indices or 0x00RRGGBB.
    std::shared_ptr<const std::vector<uint8_t>> previous_indices;
    SharedPicture previous_picture;
    OrderedWork work;

    // A job holds its picture, its indices and its compressed rows.
    State(files::PendingFile& f, const ApngSettings& s)
        : file(&f), settings(s), work([this](const Bytes& bytes) { write(bytes); }, 8 * size_t(s.width) * s.height) {}

    void write(const Bytes& bytes) { file->write(bytes.data(), bytes.size()); }

    size_t palette_size() const { return settings.pixels == ApngPixels::palette_4 ? 16 : 256; }
};

ApngWriter::ApngWriter(files::PendingFile& file, const ApngSettings& settings)
    : state_(std::make_unique<State>(file, settings)) {
    State& s = *state_;
    const bool indexed = settings.pixels != ApngPixels::rgb;
    s.colours = ColourMap(indexed ? s.palette_size() : 0);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes data;
    put_32(data, static_cast<uint32_t>(settings.width));
    put_32(data, static_cast<uint32_t>(settings.height));
    data.push_back(settings.pixels == ApngPixels::palette_4 ? 4 : 8);
    data.push_back(indexed ? 3 : 2);    // colour type: palette, or RGB
    data.insert(data.end(), {0, 0, 0}); // deflate, adaptive filters, no interlace
    put_chunk(out, "IHDR", data);

    data.clear();
    put_32(data, static_cast<uint32_t>(settings.frames));
    put_32(data, 0); // plays forever, as a GIF does
    put_chunk(out, "acTL", data);

    if (!settings.square_pixels) {
        // Pixels per unit across and down, the unit unknown: 6 across for 5
        // down makes each pixel 5/6 as wide as it is tall, so 320x200 fills 4:3.
        data.clear();
        put_32(data, 6);
        put_32(data, 5);
        data.push_back(0);
        put_chunk(out, "pHYs", data);
    }
    if (indexed) {
        // Every entry the depth can index; filled in at the end, when the
        // recording's colours are known (the rest stay black).
        s.palette_offset = out.size() + 8;
        put_chunk(out, "PLTE", Bytes(3 * s.palette_size(), 0));
    }
    s.write(out);
}

ApngWriter::~ApngWriter() = default;

void ApngWriter::add(const SharedPicture& picture) {
    State& s = *state_;
    const ApngSettings& settings = s.settings;
    const uint32_t k = s.frame++;

    // The mapping to indices runs here, in frame order, so each colour's index
    // is the same whichever thread compresses the frame.
    std::shared_ptr<const std::vector<uint8_t>> indices;
    if (settings.pixels != ApngPixels::rgb) {
        auto mapped = std::make_shared<std::vector<uint8_t>>(picture->pixels.size());
        if (!s.colours.map(picture->pixels.data(), picture->pixels.size(), mapped->data()))
            throw ApngPaletteFull{};
        indices = std::move(mapped);
    }
    auto before_indices = s.previous_indices;
    auto before_picture = s.previous_picture;
    s.previous_indices = indices;
    s.previous_picture = picture;

    s.work.submit([=]() {
        const int w = settings.width;
        const int h = settings.height;
        Box box{0, 0, w, h};
        if (k > 0)
            box = indices ? changed_box(*before_indices, *indices, w, h, settings.pixels == ApngPixels::palette_4)
                          : changed_box(before_picture->pixels, picture->pixels, w, h, false);
        const Bytes image = indices ? compress_box(*indices, w, box, settings.pixels)
                                    : compress_box(picture->pixels, w, box, settings.pixels);
        // Frame k's control chunk and data carry sequence numbers 2k - 1 and 2k;
        // the first frame is the default image, whose data is IDAT, without one.
        Bytes out;
        Bytes control;
        put_32(control, k == 0 ? 0 : 2 * k - 1);
        put_32(control, static_cast<uint32_t>(box.w));
        put_32(control, static_cast<uint32_t>(box.h));
        put_32(control, static_cast<uint32_t>(box.x));
        put_32(control, static_cast<uint32_t>(box.y));
        put_16(control, static_cast<uint16_t>(DELAY.num));
        put_16(control, static_cast<uint16_t>(DELAY.den));
        control.push_back(0); // dispose: leave the frame as it is
        control.push_back(0); // blend: replace the box's pixels
        put_chunk(out, "fcTL", control);
        if (k == 0) {
            put_chunk(out, "IDAT", image);
        } else {
            Bytes data;
            data.reserve(image.size() + 4);
            put_32(data, 2 * k);
            data.insert(data.end(), image.begin(), image.end());
            put_chunk(out, "fdAT", data);
        }
        return out;
    });
}

void ApngWriter::finish() {
    State& s = *state_;
    s.work.drain();
    Bytes end;
    put_chunk(end, "IEND", nullptr, 0);
    s.write(end);
    if (s.settings.pixels == ApngPixels::rgb)
        return;

    Bytes palette;
    for (size_t i = 0; i < s.palette_size(); ++i) {
        const uint32_t rgb = i < s.colours.colours().size() ? s.colours.colours()[i] : 0;
        palette.insert(palette.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    }
    Bytes chunk;
    put_chunk(chunk, "PLTE", palette);
    // Over the placeholder: the same length, so nothing after it moves.
    s.file->write_at(s.palette_offset - 8, chunk.data(), chunk.size());
}

} // namespace record
