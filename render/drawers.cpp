// The eight tube drawers, one per sub-byte shift, and their records.
//
// A tube 16 pixels wide that starts at pixel s of display byte D covers bytes D
// and D + 1 fully when s is 0. Otherwise it covers the middle byte M = D + 1 fully
// and the edge bytes L = D and R = D + 2 in part: tube pixels 0 to 7 - s in the low
// 8 - s bits of L, pixels 16 - s to 15 in the high s bits of R.
//
// Full bytes come from the pattern row by a latched copy: a read loads the four
// latches with the pattern byte's four planes, and a write in write mode 1 puts
// them all down at once. Edge bytes are made in place: the AND function with a mask
// clears the tube's pixels in all four planes, then the OR function sets the
// tube's bits plane by plane. Each of those writes follows a fresh read of the
// same byte, so that the latches, which AND and OR combine with the CPU byte, hold
// what is there now.
//
// Every mask and plane byte was worked out here at compile time, and a drawer is
// compiled for each shift, so drawing is a fixed run of adapter operations: no
// test, loop or shift is left for run time.
#include "render/render.hpp"

#include "adapter/adapter.hpp"

using namespace adapter;

namespace {

// ---- Edge records, from the profile ----------------------------------------------

// Ones over the background: the s pixels left of the tube in L, the 8 - s right of
// it in R.
constexpr uint8_t left_mask(int s) { return static_cast<uint8_t>(0xFF << (8 - s)); }
constexpr uint8_t right_mask(int s) { return static_cast<uint8_t>(0xFF >> s); }

// The tube's bits of plane p in L (its pixels -s to 7 - s) and in R (16 - s to 23 - s).
constexpr uint8_t left_bits(int p, int s) { return tube_byte(p, -s); }
constexpr uint8_t right_bits(int p, int s) { return tube_byte(p, TUBE_WIDTH - s); }

constexpr int edge_record_length(int s) {
    int length = 2;
    for (int p = 0; p < TUBE_PLANES; ++p) {
        length += (left_bits(p, s) != 0) + (right_bits(p, s) != 0);
    }
    return length;
}

constexpr int edge_record_start(int s) {
    int start = 0;
    for (int shift = 1; shift < s; ++shift) {
        start += edge_record_length(shift);
    }
    return start;
}

constexpr EdgeRecords make_edge_records() {
    EdgeRecords records{};
    int at = 0;
    for (int s = 1; s < SHIFTS; ++s) {
        records.bytes[at++] = left_mask(s);
        records.bytes[at++] = right_mask(s);
        for (int p = 0; p < TUBE_PLANES; ++p) {
            if (left_bits(p, s) != 0) {
                records.bytes[at++] = left_bits(p, s);
            }
            if (right_bits(p, s) != 0) {
                records.bytes[at++] = right_bits(p, s);
            }
        }
    }
    return records;
}

// The page offset of the pattern byte that starts at tube pixel first.
constexpr uint16_t pattern_offset_for(int first) {
    int j = 0;
    while (PATTERN_ROW.first_pixel[j] != first) {
        ++j;
    }
    return static_cast<uint16_t>(PATTERN_OFFSET + j);
}

// ---- The drawers ---------------------------------------------------------------------

// Read, then write: the function in effect combines the latches with value.
inline void combine(uint16_t page, uint16_t offset, uint8_t value) {
    read_memory(page, offset);
    write_memory(page, offset, value);
}

// One latched copy of all four planes, in write mode 1; the byte written is ignored.
inline void copy_byte(uint16_t page, uint16_t from, uint16_t to) { write_memory(page, to, read_memory(page, from)); }

void draw_unshifted(uint16_t page, const EdgeRecord*, uint16_t pattern_offset, uint16_t destination) {
    set_map_mask(MAP_MASK_ALL);
    set_write_mode(GC_WRITE_MODE_1);
    copy_byte(page, pattern_offset, destination);
    copy_byte(page, static_cast<uint16_t>(pattern_offset + 1), static_cast<uint16_t>(destination + 1));
}

// OR plane P's bits into L and R, for the edge bytes in which the tube has any.
template <int S, int P>
const EdgeRecord* colour_plane(uint16_t page, const EdgeRecord* edge, uint16_t left, uint16_t right) {
    if constexpr (left_bits(P, S) != 0) {
        combine(page, left, *edge++);
    }
    if constexpr (right_bits(P, S) != 0) {
        combine(page, right, *edge++);
    }
    return edge;
}

template <int S>
void draw_shifted(uint16_t page, const EdgeRecord* edge, uint16_t pattern_offset, uint16_t destination) {
    const uint16_t left = destination;
    const uint16_t middle = static_cast<uint16_t>(destination + 1);
    const uint16_t right = static_cast<uint16_t>(destination + 2);

    // Cut the tube's pixels out of both edge bytes, in all planes at once.
    set_map_mask(MAP_MASK_ALL);
    set_function(GC_FUNCTION_AND);
    combine(page, left, *edge++);
    combine(page, right, *edge++);

    // Colour them one plane at a time. Map Mask stays the selected sequencer
    // index, so after the first full write the data port alone will do.
    set_function(GC_FUNCTION_OR);
    set_map_mask(MAP_MASK_PLANE_0);
    edge = colour_plane<S, 0>(page, edge, left, right);
    set_map_mask_data(MAP_MASK_PLANE_1);
    edge = colour_plane<S, 1>(page, edge, left, right);
    set_map_mask_data(MAP_MASK_PLANE_2);
    colour_plane<S, 2>(page, edge, left, right);

    // The full middle byte, and the state the composer's row copies want.
    set_map_mask_data(MAP_MASK_ALL);
    set_function(GC_FUNCTION_REPLACE);
    set_write_mode(GC_WRITE_MODE_1);
    copy_byte(page, pattern_offset, middle);
}

template <int S>
constexpr DrawerRecord shifted_record() {
    return {draw_shifted<S>, &EDGE_RECORDS.bytes[edge_record_start(S)], pattern_offset_for(8 - S), 0};
}

} // namespace

constexpr EdgeRecords EDGE_RECORDS = make_edge_records();

// The edge bytes as documented, one row per shift: the two masks, then each
// plane's bits of L and R, 0 where the tube has none, which the record leaves out.
static constexpr uint8_t DOCUMENTED_EDGE_BYTES[SHIFTS][2 + 2 * TUBE_PLANES] = {
    //  masks        plane 0      plane 1      plane 2
    //  L     R      L     R      L     R      L     R
    {},                                               // shift 0 has no edge bytes
    {0x80, 0x7F, 0x6A, 0x80, 0x19, 0x00, 0x07, 0x00}, // 1
    {0xC0, 0x3F, 0x35, 0xC0, 0x0C, 0x00, 0x03, 0x00}, // 2
    {0xE0, 0x1F, 0x1A, 0x60, 0x06, 0x80, 0x01, 0x00}, // 3
    {0xF0, 0x0F, 0x0D, 0xB0, 0x03, 0xC0, 0x00, 0x00}, // 4
    {0xF8, 0x07, 0x06, 0x58, 0x01, 0x60, 0x00, 0x80}, // 5
    {0xFC, 0x03, 0x03, 0xAC, 0x00, 0x30, 0x00, 0xC0}, // 6
    {0xFE, 0x01, 0x01, 0x56, 0x00, 0x98, 0x00, 0xE0}, // 7
};

// Each shift's record is its row without the zeros, the records one after
// another with nothing between them.
static constexpr bool edge_records_documented() {
    int at = 0;
    for (int s = 1; s < SHIFTS; ++s) {
        if (at != edge_record_start(s)) {
            return false;
        }
        for (uint8_t byte : DOCUMENTED_EDGE_BYTES[s]) {
            if (byte != 0 && EDGE_RECORDS.bytes[at++] != byte) {
                return false;
            }
        }
    }
    return at == sizeof EDGE_RECORDS.bytes;
}
static_assert(edge_records_documented());

constexpr DrawerRecord DRAWER_RECORDS[SHIFTS] = {
    {draw_unshifted, nullptr, pattern_offset_for(0), 0},
    shifted_record<1>(),
    shifted_record<2>(),
    shifted_record<3>(),
    shifted_record<4>(),
    shifted_record<5>(),
    shifted_record<6>(),
    shifted_record<7>(),
};

static_assert(DRAWER_RECORDS[0].pattern_offset == 8000 && DRAWER_RECORDS[1].pattern_offset == 8002 &&
              DRAWER_RECORDS[4].pattern_offset == 8005 && DRAWER_RECORDS[7].pattern_offset == 8008);

void draw_tube(uint16_t page, uint16_t drawer_selector, uint16_t destination) {
    const DrawerRecord& record = DRAWER_RECORDS[drawer_selector / DRAWER_SELECTOR_STEP];
    record.drawer(page, record.edge_record, record.pattern_offset, destination);
}
