// Frames as PNG files, through libpng.
#include "files/png.hpp"

#include <algorithm>
#include <png.h>

#include "files/output_file.hpp"

namespace files {

namespace {

uint8_t red(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); }
uint8_t green(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 8); }
uint8_t blue(uint32_t rgb) { return static_cast<uint8_t>(rgb); }

} // namespace

std::vector<uint32_t> frame_palette(const uint32_t* pixels, size_t count) {
    std::vector<uint32_t> colours;
    uint32_t last = ~0u; // most pixels repeat the one before
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        if (pixel == last)
            continue;
        last = pixel;
        const auto at = std::lower_bound(colours.begin(), colours.end(), pixel);
        if (at != colours.end() && *at == pixel)
            continue;
        if (colours.size() == 256)
            return {};
        colours.insert(at, pixel);
    }
    return colours;
}

uint8_t palette_index(const std::vector<uint32_t>& palette, uint32_t rgb) {
    return static_cast<uint8_t>(std::lower_bound(palette.begin(), palette.end(), rgb) - palette.begin());
}

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void append(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

} // namespace

std::vector<uint8_t> encode_png(const pc::Frame& frame) {
    return encode_png(frame.pixels.data(), pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
}

std::vector<uint8_t> encode_png(const uint32_t* frame_pixels, int width, int height) {
    const size_t count = static_cast<size_t>(width) * height;
    const std::vector<uint32_t> palette = frame_palette(frame_pixels, count);
    const bool indexed = !palette.empty();
    // Indexed rows pack 1, 2, 4 or 8 bits a pixel; the effect's fit in 4.
    const int depth = !indexed ? 8 : palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;

    // Rows as libpng takes them: one byte an index (packed below) or three a pixel.
    std::vector<png_byte> pixels(static_cast<size_t>(width) * height * (indexed ? 1 : 3));
    if (indexed) {
        // Most pixels repeat the one before: its index is known.
        uint32_t last = frame_pixels[0];
        uint8_t index = palette_index(palette, last);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t rgb = frame_pixels[i];
            if (rgb != last) {
                last = rgb;
                index = palette_index(palette, rgb);
            }
            pixels[i] = index;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t rgb = frame_pixels[i];
            pixels[3 * i] = red(rgb);
            pixels[3 * i + 1] = green(rgb);
            pixels[3 * i + 2] = blue(rgb);
        }
    }
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = pixels.data() + static_cast<size_t>(y) * width * (indexed ? 1 : 3);

    std::vector<png_color> entries;
    for (uint32_t rgb : palette)
        entries.push_back({red(rgb), green(rgb), blue(rgb)});

    std::vector<uint8_t> out;
    out.reserve(16384);
    PngWriter writer;
    if (!writer.info)
        throw std::bad_alloc();
    // libpng reports its errors by longjmp: everything that owns memory is made
    // above, so the jump skips no destructor.
    if (setjmp(png_jmpbuf(writer.png)))
        throw std::runtime_error("libpng could not encode the frame");
    png_set_write_fn(writer.png, &out, append, nullptr);
    png_set_IHDR(writer.png, writer.info, width, height, depth, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(writer.png, writer.info, entries.data(), static_cast<int>(entries.size()));
    // zlib's level 8 searches a quarter as far back for matches as level 9:
    // the effect's frames come out 0.6% larger, in two thirds of the time (a
    // PNG sequence spends most of its time here).
    png_set_compression_level(writer.png, 8);
    png_write_info(writer.png, writer.info);
    if (indexed && depth < 8)
        png_set_packing(writer.png);
    png_write_image(writer.png, rows.data());
    png_write_end(writer.png, nullptr);
    return out;
}

void write_png_file(const std::string& path, const pc::Frame& frame) {
    write_png_file(path, frame.pixels.data(), pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
}

void write_png_file(const std::string& path, const uint32_t* pixels, int width, int height) {
    PendingFile file(path);
    std::vector<uint8_t> bytes;
    try {
        bytes = encode_png(pixels, width, height);
    } catch (const std::runtime_error& error) {
        throw IoError(path, error.what());
    }
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace files
