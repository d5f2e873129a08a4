// dos_figures: checks screenshots of TUBES.COM against the figures the emulated
// PC draws.
//
//   dos_figures [--skip-composing] SHOT.png...
//
// The effect runs on pc::Machine until it has composed every figure of its
// 512-frame cycle; then each screenshot must show one of them, pixel for pixel,
// over the figure's rows 0 to 142, and nothing but background below. The
// background is colour 0, which the frame-time indicator turns grey while a
// frame is composed: on a real VGA, and in DOSBox with machine=vgaonly, each
// scan line shows the DAC as it stood when the beam drew it, so each row of
// the screenshot may show it grey or black, depending on the emulated CPU's
// speed. Within a row it is one or the other.
//
// An adapter that takes a new start address at once, where a VGA waits for
// the retrace (QEMU's), can be caught showing the page being composed. It
// shows the whole screen with the DAC of one moment, so such a screenshot has
// the background grey all over. --skip-composing reports those and leaves
// them out; every other one must still match.
//
// For each screenshot one line: the frame of the cycle it shows and the rows
// where the background is grey. Exit status 0 when every screenshot matches,
// 1 when one does not, 2 when a file cannot be read.
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "run/session.hpp"

namespace {

constexpr int WIDTH = pc::FRAME_WIDTH;
constexpr int HEIGHT = pc::FRAME_HEIGHT;
constexpr int FIGURE_ROWS = 143; // rows 0 to 142; 143 to 199 are never drawn
constexpr int CYCLE = 512;       // the phase returns to 0 after 512 frames
constexpr int ROW_BYTES = 40;
constexpr uint8_t SPACE_PRESSED = 0x39;

// Colour indices of rows 0-142, as a page holds them.
using Figure = std::array<uint8_t, WIDTH * FIGURE_ROWS>;

Figure read_figure(const pc::Machine& machine, uint16_t start) {
    Figure figure{};
    for (int y = 0; y < FIGURE_ROWS; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const auto address = static_cast<uint16_t>(start + ROW_BYTES * y + x / 8);
            const int bit = 7 - x % 8;
            int index = 0;
            for (int plane = 0; plane < 4; ++plane) {
                index |= (machine.plane_byte(plane, address) >> bit & 1) << plane;
            }
            figure[y * WIDTH + x] = static_cast<uint8_t>(index);
        }
    }
    return figure;
}

// Figure n is the one composed in frame n + 1 of the run, at phase 12 n mod 2048.
std::vector<Figure> emulated_figures() {
    pc::Machine machine;
    std::vector<Figure> figures;
    machine.set_frame_hook([&](const pc::Frame&) {
        // At the start of a retrace the CRTC has just taken up the start address
        // that the last flip wrote: the page composed during the frame now ended,
        // complete, and shown from here on.
        if (figures.size() < CYCLE) {
            figures.push_back(read_figure(machine, machine.crtc().latched_start_address));
        } else {
            machine.deliver_scan_code(SPACE_PRESSED);
        }
    });
    run::run_to_exit(machine);
    return figures;
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool read_png(const std::string& path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        std::fprintf(stderr, "dos_figures: %s: %s\n", path.c_str(), png.message);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "dos_figures: %s: %s\n", path.c_str(), png.message);
        png_image_free(&png);
        return false;
    }
    return true;
}

// The colour index a screenshot pixel shows, from its grey level: index i is
// 6-bit level 8 i, 8-bit 32 i or a little more. Not a grey: -1.
int shown_index(const uint8_t* rgb) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    if (std::abs(r - g) > 12 || std::abs(g - b) > 12) {
        return -1;
    }
    return g + 16 >= 256 ? 7 : (g + 16) / 32;
}

constexpr int BLACK = 0;
constexpr int BUSY_GREY = 2; // 6-bit level 16 looks like colour 2

// The screenshot at figure resolution: DOSBox doubles pixels and lines.
struct Shot {
    std::array<int, WIDTH * HEIGHT> index{};
};

bool scale_down(const Image& image, Shot& shot, std::string& why) {
    if (image.width % WIDTH != 0 || image.height % HEIGHT != 0 || image.width == 0 || image.height == 0) {
        why = "is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
              ", not a multiple of 320x200: not mode 0x0D";
        return false;
    }
    const int sx = image.width / WIDTH;
    const int sy = image.height / HEIGHT;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            shot.index[y * WIDTH + x] = shown_index(&image.rgb[3 * (y * sy * image.width + x * sx)]);
        }
    }
    return true;
}

// Mismatching pixels of shot against figure, and which rows showed the
// background grey. Background must be black or grey, the same across a row.
int mismatches(const Shot& shot, const Figure& figure, std::array<bool, HEIGHT>& grey_rows) {
    int wrong = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        int background = -1;
        for (int x = 0; x < WIDTH; ++x) {
            const int expected = y < FIGURE_ROWS ? figure[y * WIDTH + x] : 0;
            const int seen = shot.index[y * WIDTH + x];
            if (expected != 0) {
                wrong += seen != expected;
            } else if (seen != BLACK && seen != BUSY_GREY) {
                ++wrong;
            } else if (background == -1) {
                background = seen;
            } else {
                wrong += seen != background;
            }
        }
        grey_rows[y] = background == BUSY_GREY;
    }
    return wrong;
}

// Whether the rows below the figure, which nothing draws, show the
// background grey: the screenshot was taken while a frame was composed.
bool taken_while_composing(const Shot& shot) {
    for (int i = WIDTH * FIGURE_ROWS; i < WIDTH * HEIGHT; ++i) {
        if (shot.index[i] == BUSY_GREY) {
            return true;
        }
    }
    return false;
}

std::string describe_rows(const std::array<bool, HEIGHT>& rows) {
    std::string text;
    for (int y = 0; y < HEIGHT;) {
        if (!rows[y]) {
            ++y;
            continue;
        }
        int end = y;
        while (end + 1 < HEIGHT && rows[end + 1]) {
            ++end;
        }
        text += (text.empty() ? "" : ",") + std::to_string(y) + "-" + std::to_string(end);
        y = end + 1;
    }
    return text.empty() ? "none" : text;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool skip_composing = argc > 1 && std::string(argv[1]) == "--skip-composing";
    if (skip_composing) {
        ++first;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: dos_figures [--skip-composing] SHOT.png...\n");
        return 2;
    }
    const std::vector<Figure> figures = emulated_figures();
    if (figures.size() != CYCLE) {
        std::fprintf(stderr, "dos_figures: the emulated PC gave %zu figures, not %d\n", figures.size(), CYCLE);
        return 1;
    }

    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string path = argv[i];
        Image image;
        if (!read_png(path, image)) {
            return 2;
        }
        Shot shot;
        std::string why;
        if (!scale_down(image, shot, why)) {
            std::printf("%s: %s\n", path.c_str(), why.c_str());
            status = 1;
            continue;
        }
        if (skip_composing && taken_while_composing(shot)) {
            std::printf("%s: background grey below the figure, taken while a frame was composed: not compared\n",
                        path.c_str());
            continue;
        }
        int best = 0;
        int best_wrong = WIDTH * HEIGHT + 1;
        std::array<bool, HEIGHT> grey_rows{};
        for (int n = 0; n < CYCLE && best_wrong > 0; ++n) {
            std::array<bool, HEIGHT> rows{};
            const int wrong = mismatches(shot, figures[n], rows);
            if (wrong < best_wrong) {
                best = n;
                best_wrong = wrong;
                grey_rows = rows;
            }
        }
        if (best_wrong == 0) {
            std::printf("%s: frame %d of the cycle; background grey in rows %s\n", path.c_str(), best,
                        describe_rows(grey_rows).c_str());
        } else {
            std::printf("%s: matches no figure; the nearest, frame %d, differs in %d pixels\n", path.c_str(), best,
                        best_wrong);
            status = 1;
        }
    }
    return status;
}
