// The tube renderer: the tube image and its pattern row, the position table, the
// eight shift-specialised drawers and the band composer.
//
// Everything here is fixed data and free functions over the adapter operations.
// The tables are built at compile time from the tube's 16 colours and the sine
// formula, so that what the program stores can be read off the source.
#pragma once

#include <stdint.h>

// ---- Page geometry --------------------------------------------------------------

// A row of mode 0x0D is 320 pixels, 8 to a byte in each of the four planes, the
// leftmost in bit 7. Row r starts at page offset ROW_BYTES * r.
constexpr uint16_t ROW_BYTES = 40;

// ---- The tube image (shared by pattern.cpp and drawers.cpp) ------------------------

// A horizontal cross-section of a shaded tube: dark at the rims, bright in the
// middle, in the grey ramp's colours 1 to 7. No colour is 0, so the tube hides
// whatever lies behind it; none exceeds 7, so its plane 3 is 0 throughout.
constexpr int TUBE_WIDTH = 16;
constexpr int TUBE_PLANES = 3; // planes 0 to 2 carry the tube; plane 3 is never written

struct TubeProfile {
    uint8_t colour[TUBE_WIDTH]; // left to right
};

constexpr TubeProfile TUBE_PROFILE = {{1, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 1}};

// Plane `plane` of the display byte whose eight pixels are tube pixels first to
// first + 7, bit 7 the first. Pixels outside the tube give 0 bits, so the same
// function yields full bytes (first 0 to 8) and the tube's part of an edge byte
// (first below 0 or above 8). Every tube byte the renderer stores is one of these.
constexpr uint8_t tube_byte(int plane, int first) {
    uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) {
        const int pixel = first + k;
        if (pixel >= 0 && pixel < TUBE_WIDTH && (TUBE_PROFILE.colour[pixel] >> plane & 1) != 0) {
            byte = static_cast<uint8_t>(byte | 0x80 >> k);
        }
    }
    return byte;
}

// ---- pattern.cpp ---------------------------------------------------------------

// The pattern row: nine pre-shifted tube bytes in row 200 of each page, just below
// the 200 rows the display shows, so a drawer can put any full tube byte on
// screen with one latched copy of all four planes.
constexpr uint16_t PATTERN_OFFSET = 8000; // 40 * 200
constexpr int PATTERN_ROW_BYTES = 9;

// What the row holds, as the tube pixel each byte starts at: bytes 0 and 1 are
// the two halves of an unshifted tube; byte s + 1 is the full middle byte of a
// tube at shift s, tube pixels 8 - s to 15 - s.
struct PatternRow {
    int8_t first_pixel[PATTERN_ROW_BYTES];
};

constexpr PatternRow PATTERN_ROW = {{0, 8, 7, 6, 5, 4, 3, 2, 1}};

// The row's bytes as the program keeps them: planes 0, 1 and 2 of pattern byte 0,
// then of byte 1, and so on to byte 8.
struct PatternSource {
    uint8_t bytes[PATTERN_ROW_BYTES * TUBE_PLANES];
};

extern const PatternSource PATTERN_SOURCE;

// Writes the pattern row into both pages. Once, at start-up, while the adapter is
// still in the mode set's write mode 0 with function replace.
void install_pattern_row();

// ---- positions.cpp -------------------------------------------------------------

// How the renderer counts. phase and drawer_selector are byte offsets, the
// offset of the record they name within its table, as a DOS program keeps them
// in an index register: [bx + table] then finds the record with no arithmetic.
//
//   phase            an entry of POSITION_TABLE. An entry is two 16-bit words,
//                    4 bytes, so phase names entry phase / 4. Each frame adds
//                    PHASE_STEP (12 bytes, 3 entries) and ANDs with PHASE_MASK
//                    (0x7FF): phase stays a multiple of 4 below 2048, an entry of
//                    the first period.
//   band k           reads byte offset phase + BAND_STRIDE * k = phase + 16k,
//                    entry phase / 4 + 4k. At most 2044 + 16 * 17 = 2316, entry
//                    579: the table holds a second period so that none wraps.
//   drawer_selector  8 * shift, shift = x mod 8. A DrawerRecord with 16-bit
//                    references is four words (drawer, edge record, pattern
//                    offset, 0), 8 bytes: 8 * shift is the offset of its record.
//
// For x = 154: byte_column 154 / 8 = 19, shift 2, drawer_selector 16, and
// 8 * 19 + 16 / 8 = 154. g++ gives even the DOS build 32-bit references
// (12-byte records), so draw_tube divides the selector by 8 into the index 2.

// One sample of the sine, already split into what a drawer needs: the display byte
// of the tube's first pixel and the drawer for the pixel's place within it.
struct PositionEntry {
    uint16_t byte_column;     // x div 8: 0 to 38
    uint16_t drawer_selector; // (x mod 8) * 8: 0, 8, ..., 56
};

// Two periods of x(i) = floor(153 + 152 sin(2 pi i / 512)), so that no band's
// lookup ever has to wrap: x runs from 1 to 305.
constexpr int POSITION_PERIOD = 512;
constexpr int POSITION_ENTRIES = 2 * POSITION_PERIOD;

struct PositionTable {
    PositionEntry entries[POSITION_ENTRIES];
};

extern const PositionTable POSITION_TABLE;

constexpr uint16_t PHASE_STEP = 12;    // bytes (3 entries) the wave travels per frame
constexpr uint16_t PHASE_MASK = 0x7FF; // phase stays within the first period's 2048 bytes
constexpr uint16_t BAND_STRIDE = 16;   // bytes (4 entries) between successive bands

extern uint16_t phase; // byte offset into POSITION_TABLE; a multiple of 4 below 2048

// The index of the entry band k reads at a phase: byte offset phase + 16k.
constexpr unsigned band_entry(uint16_t at_phase, int band) {
    return static_cast<unsigned>((at_phase + BAND_STRIDE * band) / sizeof(PositionEntry));
}
static_assert(sizeof(PositionEntry) == 4 && band_entry(2044, 17) == 579);

// phase <- (phase + PHASE_STEP) AND PHASE_MASK; once per frame, after composing.
void advance_phase();

// ---- drawers.cpp ---------------------------------------------------------------

// An edge record is the data of one shifted drawer, a run of bytes consumed in
// this order: the left mask (ones over the background pixels left of the tube),
// the right mask (ones over those right of it), then for planes 0, 1 and 2 the
// plane's bits of the left edge byte and of the right edge byte, each byte present
// only when it is not zero. The seven records, shifts 1 to 7, lie one after
// another in EDGE_RECORDS. The type names a record's first byte.
using EdgeRecord = uint8_t;

struct EdgeRecords {
    EdgeRecord bytes[44];
};

extern const EdgeRecords EDGE_RECORDS;

// Every drawer has this signature: the page it draws in (and copies the pattern
// from), its edge record, the pattern byte it copies to the middle, and D, the
// page offset of the byte holding the tube's first pixel.
using Drawer = void (*)(uint16_t page, const EdgeRecord* edge_record, uint16_t pattern_offset, uint16_t destination);

// The dispatch record of one shift, found by drawer_selector (see how the
// renderer counts, above).
struct DrawerRecord {
    Drawer drawer;
    const EdgeRecord* edge_record; // none for shift 0
    uint16_t pattern_offset;       // the first pattern-row byte the drawer copies
    uint16_t unused;               // always 0
};

constexpr int SHIFTS = 8;
constexpr uint16_t DRAWER_SELECTOR_STEP = 8; // a DrawerRecord's bytes in its 16-bit form

extern const DrawerRecord DRAWER_RECORDS[SHIFTS];

// Draws one tube into one row of page: runs the drawer of the record at
// drawer_selector with the record's data. Needs the pattern row installed, and
// write mode 0 for shifts 1 to 7. Leaves Map Mask 0x0F, function replace and
// write mode 1, ready for latched copies.
void draw_tube(uint16_t page, uint16_t drawer_selector, uint16_t destination);

// ---- compose.cpp ---------------------------------------------------------------

constexpr int BAND_COUNT = 18;

// Builds the whole figure in the page at segment draw_page, at the current phase.
// The page is an argument rather than read from the program's page state so that
// the renderer depends on the adapter alone. Expects write mode 0 with function
// replace; leaves Map Mask 0x0F, function replace and write mode 0.
void compose_frame(uint16_t draw_page);
