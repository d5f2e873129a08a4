// The tube image's pattern row: its bytes, derived from the profile at compile
// time, and their installation in row 200 of both pages.
#include "render/render.hpp"

#include "adapter/adapter.hpp"

using namespace adapter;

namespace {

constexpr PatternSource make_pattern_source() {
    PatternSource source{};
    for (int j = 0; j < PATTERN_ROW_BYTES; ++j) {
        for (int p = 0; p < TUBE_PLANES; ++p) {
            source.bytes[TUBE_PLANES * j + p] = tube_byte(p, PATTERN_ROW.first_pixel[j]);
        }
    }
    return source;
}

constexpr uint8_t PLANE_MASKS[TUBE_PLANES] = {MAP_MASK_PLANE_0, MAP_MASK_PLANE_1, MAP_MASK_PLANE_2};
constexpr uint16_t PAGES[2] = {PAGE_1, PAGE_0};

} // namespace

constexpr PatternSource PATTERN_SOURCE = make_pattern_source();

// The documented bytes, plane 0, 1, 2 of each pattern byte.
static_assert(PATTERN_SOURCE.bytes[0] == 0xD5 && PATTERN_SOURCE.bytes[1] == 0x33 &&
              PATTERN_SOURCE.bytes[2] == 0x0F); // shift 0, left
static_assert(PATTERN_SOURCE.bytes[3] == 0xAB && PATTERN_SOURCE.bytes[4] == 0xCC &&
              PATTERN_SOURCE.bytes[5] == 0xF0); // shift 0, right
static_assert(PATTERN_SOURCE.bytes[6] == 0xD5 && PATTERN_SOURCE.bytes[7] == 0xE6 &&
              PATTERN_SOURCE.bytes[8] == 0xF8); // shift 1, middle
static_assert(PATTERN_SOURCE.bytes[9] == 0x6A && PATTERN_SOURCE.bytes[10] == 0xF3 &&
              PATTERN_SOURCE.bytes[11] == 0xFC); // shift 2
static_assert(PATTERN_SOURCE.bytes[12] == 0xB5 && PATTERN_SOURCE.bytes[13] == 0x79 &&
              PATTERN_SOURCE.bytes[14] == 0xFE); // shift 3
static_assert(PATTERN_SOURCE.bytes[15] == 0x5A && PATTERN_SOURCE.bytes[16] == 0x3C &&
              PATTERN_SOURCE.bytes[17] == 0xFF); // shift 4
static_assert(PATTERN_SOURCE.bytes[18] == 0xAD && PATTERN_SOURCE.bytes[19] == 0x9E &&
              PATTERN_SOURCE.bytes[20] == 0x7F); // shift 5
static_assert(PATTERN_SOURCE.bytes[21] == 0x56 && PATTERN_SOURCE.bytes[22] == 0xCF &&
              PATTERN_SOURCE.bytes[23] == 0x3F); // shift 6
static_assert(PATTERN_SOURCE.bytes[24] == 0xAB && PATTERN_SOURCE.bytes[25] == 0x67 &&
              PATTERN_SOURCE.bytes[26] == 0x1F); // shift 7

void install_pattern_row() {
    // Write mode 0, function replace: each byte lands unchanged in the one plane
    // Map Mask enables. Plane 3 stays as the mode set cleared it.
    for (int p = 0; p < TUBE_PLANES; ++p) {
        set_map_mask(PLANE_MASKS[p]);
        for (int j = 0; j < PATTERN_ROW_BYTES; ++j) {
            // Both pages: a drawer copies from the pattern row of the page it draws in.
            for (const uint16_t page : PAGES) {
                write_memory(page, static_cast<uint16_t>(PATTERN_OFFSET + j),
                             PATTERN_SOURCE.bytes[TUBE_PLANES * j + p]);
            }
        }
    }
}
