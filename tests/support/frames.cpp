// PNG decoding through libpng, and a reference run of the effect.
#include "support/frames.hpp"

#include <algorithm>
#include <memory>
#include <png.h>
#include <random>

#include "control/effect.hpp"
#include "run/session.hpp"

namespace frames {

// Turns PNG files into packed pixels and finds which frame of a fresh emulated run they equal. An
// image that cannot be used comes back empty, and the search then matches no frame. Random frames
// come from a seeded generator and need no machine.
Pixels read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    if (image.width != pc::FRAME_WIDTH || image.height != pc::FRAME_HEIGHT) {
        // Only png_image_finish_read releases the image by itself, so giving up before it needs
        // this call.
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        return {};
    }
    Pixels pixels(rgb.size() / 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    }
    return pixels;
}

std::optional<uint64_t> find_frame(const Pixels& pixels, uint64_t last, pc::Timing timing) {
    auto machine = std::make_unique<pc::Machine>(timing);
    std::optional<uint64_t> found;
    machine->set_frame_hook([&](const pc::Frame& frame) {
        // The four-iterator form also compares lengths, and !found keeps the first match while the
        // machine winds down.
        if (!found && std::equal(pixels.begin(), pixels.end(), frame.pixels.begin(), frame.pixels.end())) {
            found = frame.number;
        }
        if (found || frame.number >= last) {
            machine->deliver_scan_code(SPACE_SCAN_CODE);
        }
    });
    run::run_to_exit(*machine);
    return found;
}

std::unique_ptr<pc::Frame> random_frame(uint32_t seed) {
    auto frame = std::make_unique<pc::Frame>();
    std::mt19937 random(seed);
    for (uint32_t& p : frame->pixels) {
        // The mask keeps the top byte zero, as in 0x00RRGGBB.
        p = random() & 0xFFFFFF;
    }
    return frame;
}

} // namespace frames
