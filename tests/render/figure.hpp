// Test side of the renderer: a fixture owning a fresh machine in mode 0x0D, page
// inspection helpers, and an independent model of the figure, computed from the
// documented data rather than from the renderer's tables.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adapter/adapter.hpp"
#include "adapter/emulated.hpp"
#include "pc/machine.hpp"
#include "render/render.hpp"

namespace render_test {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr int PLANES = 4;
constexpr uint16_t PAGES[2] = {adapter::PAGE_0, adapter::PAGE_1};

// The tube's colours, left to right, as documented.
constexpr int PROFILE[16] = {1, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 1};

// x(i) of the position table, evaluated here at run time by the C library. The
// index arrives through a volatile so the compiler cannot fold the sine.
inline int tube_x(int i) {
    volatile int index = i;
    return static_cast<int>(std::floor(153.0 + 152.0 * std::sin(2.0 * M_PI * index / 512.0)));
}

// Address in the 64 KiB window of page offset `offset` of the page at `segment`.
inline uint16_t window_address(uint16_t segment, int offset) {
    return static_cast<uint16_t>((segment - adapter::VGA_SEGMENT) * 16 + offset);
}

// The four planes of the whole window.
using Window = std::array<std::array<uint8_t, 0x10000>, PLANES>;

using Row = std::array<uint8_t, WIDTH>;
using Picture = std::array<Row, HEIGHT>;

// The figure as a page holds it after composing at `phase`: band k's row has the
// tubes of bands 0 to k on colour 0, later bands in front; rows 0-67 are bands 0
// to 16 four rows each, 68-74 band 17, 75-142 the bands again from 16 down to 0,
// and 143-199 stay colour 0. Tubes reaching past pixel 319 are cut off: their
// spill is overwritten by the next row's copy.
inline Picture expected_figure(int phase) {
    std::array<Row, 18> bands{};
    Row row{};
    for (int k = 0; k < 18; ++k) {
        const int x = tube_x(phase / 4 + 4 * k);
        for (int t = 0; t < 16; ++t) {
            if (x + t < WIDTH) {
                row[x + t] = static_cast<uint8_t>(PROFILE[t]);
            }
        }
        bands[k] = row;
    }
    Picture picture{};
    for (int r = 0; r < 143; ++r) {
        const int band = r < 68 ? r / 4 : r <= 74 ? 17 : 16 - (r - 75) / 4;
        picture[r] = bands[band];
    }
    return picture;
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.bios_set_mode(adapter::VIDEO_MODE_320X200X16);
        adapter::bind(machine);
        phase = 0;
    }

    uint8_t colour(uint16_t page, int row, int x) const {
        const uint16_t address = window_address(page, ROW_BYTES * row + x / 8);
        uint8_t c = 0;
        for (int p = 0; p < PLANES; ++p) {
            c = static_cast<uint8_t>(c | ((machine.plane_byte(p, address) >> (7 - x % 8) & 1) << p));
        }
        return c;
    }

    Picture picture(uint16_t page) const {
        Picture result{};
        for (int r = 0; r < HEIGHT; ++r) {
            for (int x = 0; x < WIDTH; ++x) {
                result[r][x] = colour(page, r, x);
            }
        }
        return result;
    }

    Window window() const {
        Window w{};
        for (int p = 0; p < PLANES; ++p) {
            for (int a = 0; a < 0x10000; ++a) {
                w[p][a] = machine.plane_byte(p, static_cast<uint16_t>(a));
            }
        }
        return w;
    }

    // Fills rows 0-199 of a page, all four planes, with a busy pattern that differs
    // from seed to seed; row 200 (the pattern row) is left alone.
    void fill_busy(uint16_t page, uint32_t seed) {
        uint32_t state = seed * 2654435761u + 1;
        for (int offset = 0; offset < ROW_BYTES * HEIGHT; ++offset) {
            for (int p = 0; p < PLANES; ++p) {
                state = state * 1664525u + 1013904223u;
                machine.set_plane_byte(p, window_address(page, offset), static_cast<uint8_t>(state >> 24));
            }
        }
    }

    pc::Machine machine{pc::Timing::instant};
};

// Where two windows first differ, or "" when they are equal.
inline std::string first_difference(const Window& actual, const Window& expected) {
    for (int p = 0; p < PLANES; ++p) {
        for (int a = 0; a < 0x10000; ++a) {
            if (actual[p][a] != expected[p][a]) {
                char text[96];
                std::snprintf(text, sizeof text, "plane %d address 0x%04X: 0x%02X, expected 0x%02X", p, a, actual[p][a],
                              expected[p][a]);
                return text;
            }
        }
    }
    return "";
}

// The first row in which two pictures differ, or -1.
inline int first_different_row(const Picture& actual, const Picture& expected, int rows = HEIGHT) {
    for (int r = 0; r < rows; ++r) {
        if (actual[r] != expected[r]) {
            return r;
        }
    }
    return -1;
}

} // namespace render_test
