// What an inspector calls the things it shows: the effect's marks and the kinds of
// bus operation, one table each. Every view (the panels, the trace, the export, the
// tour, the web page) reads its names and colours here, so a new mark is one line
// in pc/marks.hpp's MarkId and one line in MARKS, and the static_asserts below
// refuse a build that has one without the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine.hpp"
#include "pc/marks.hpp"

namespace run {

// ---- The effect's marks -------------------------------------------------------------

// How a view prints one of a mark's two numbers.
enum class MarkNumber : uint8_t {
    none,    // the number carries nothing
    decimal, // a count or an index
    segment, // a display-memory segment, in hex (0xA000, 0xA800)
};

struct MarkInfo {
    marks::MarkId id;
    const char* name;
    const char* a; // what the first number means (nullptr: nothing)
    MarkNumber a_shown;
    const char* b; // the second
    MarkNumber b_shown;
    uint32_t colour; // 0xRRGGBB on the timeline
};

inline constexpr MarkInfo MARKS[] = {
    {marks::MARK_FRAME_START, "frame start", "phase", MarkNumber::decimal, nullptr, MarkNumber::none, 0xB0B0B0},
    {marks::MARK_FLIP, "flip", "draw_page", MarkNumber::segment, nullptr, MarkNumber::none, 0xFF2D55},
    {marks::MARK_PALETTE, "palette", "entry", MarkNumber::decimal, "level", MarkNumber::decimal, 0xC56CF0},
    {marks::MARK_CLEAR, "clear", nullptr, MarkNumber::none, nullptr, MarkNumber::none, 0xE6502A},
    {marks::MARK_DRAWER, "drawer", "band", MarkNumber::decimal, "shift", MarkNumber::decimal, 0xF5B041},
    {marks::MARK_BAND_COPY, "band copy", "band", MarkNumber::decimal, "bytes", MarkNumber::decimal, 0x2E5BFF},
    {marks::MARK_MIRROR, "mirror", nullptr, MarkNumber::none, nullptr, MarkNumber::none, 0x5DADE2},
    {marks::MARK_RETRACE_WAIT, "retrace wait", nullptr, MarkNumber::none, nullptr, MarkNumber::none, 0x707078},
};
constexpr int MARK_KINDS = static_cast<int>(std::size(MARKS));
static_assert(MARK_KINDS == marks::MARK_COUNT, "every MarkId has one row in MARKS");
constexpr bool marks_in_id_order() {
    for (int i = 0; i < MARK_KINDS; ++i) {
        if (MARKS[i].id != i) {
            return false;
        }
    }
    return true;
}
static_assert(marks_in_id_order(), "MARKS[i] describes MarkId i");

// The row of a mark id; ids the table does not know get a row named "mark".
const MarkInfo& mark_info(uint8_t id);
inline const char* mark_name(uint8_t id) { return mark_info(id).name; }

// ---- Kinds of bus operation, as a reader of the effect sees them --------------------

enum class OpKind : uint8_t {
    copy_read,   // display-memory read in write mode 1: loads the latches for a latched copy
    copy_write,  // display-memory write in write mode 1: the latches into the planes
    plane_read,  // display-memory read in write mode 0: the latches for a drawer's AND or OR
    plane_write, // display-memory write in write mode 0: the clear, a drawer's AND or OR
    seq_write,   // port write to the sequencer (Map Mask)
    gc_write,    // port write to the graphics controller (function, write mode)
    crtc_write,  // port write to the CRT controller (the start address: the flip)
    dac_write,   // port write to the DAC (the palette, the frame-time indicator)
    other_write, // any other port write
    status_read, // read of Input Status #1: the wait for retrace
    other_read,  // any other port read (the keyboard controller)
};

struct OpKindInfo {
    OpKind kind;
    const char* name;
    uint32_t colour; // 0xRRGGBB, the same in every view
    bool visible;    // shown in the event plot until the user says otherwise
};

// Status reads are hidden at first: a wait for retrace is thousands of them and
// would cover the plot; their count is shown all the same.
inline constexpr OpKindInfo OP_KIND_TABLE[] = {
    {OpKind::copy_read, "latched-copy read", 0x5DADE2, true},
    {OpKind::copy_write, "latched-copy write", 0x2E5BFF, true},
    {OpKind::plane_read, "drawer read", 0xF5B041, true},
    {OpKind::plane_write, "plane write", 0xE6502A, true},
    {OpKind::seq_write, "sequencer write", 0x2ECC71, true},
    {OpKind::gc_write, "graphics controller write", 0xF1E40F, true},
    {OpKind::crtc_write, "CRTC write", 0xFF2D55, true},
    {OpKind::dac_write, "DAC write", 0xC56CF0, true},
    {OpKind::other_write, "other port write", 0xFFFFFF, true},
    {OpKind::status_read, "status read", 0x9A9AA0, false},
    {OpKind::other_read, "other port read", 0xFF8AD8, true},
};
constexpr int OP_KINDS = static_cast<int>(std::size(OP_KIND_TABLE));
static_assert(OP_KINDS == static_cast<int>(OpKind::other_read) + 1, "every OpKind has one row");
constexpr bool op_kinds_in_order() {
    for (int i = 0; i < OP_KINDS; ++i) {
        if (static_cast<int>(OP_KIND_TABLE[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(op_kinds_in_order(), "OP_KIND_TABLE[i] describes OpKind i");

OpKind op_kind(const pc::BusOperation& op);
inline const OpKindInfo& op_kind_info(OpKind kind) { return OP_KIND_TABLE[static_cast<int>(kind)]; }
inline const char* op_kind_name(OpKind kind) { return op_kind_info(kind).name; }
inline uint32_t op_kind_colour(OpKind kind) { return op_kind_info(kind).colour; }

} // namespace run
