// The inspector's model: what both inspectors (the Dear ImGui window and the web
// page) show, computed once, below them, with no UI code. It reads the stepper
// (run/stepper.hpp) and the machine, read only, and answers in plain values and
// strings that a panel draws as they are.
//
// How a front end uses it
// -----------------------
// The front end runs the effect under a run::Stepper. At each stop (the stepper's
// callback, the machine between two operations) it draws its panels from these
// functions and returns the next run::Until:
//   - steps: run::Until::operations(1), next_mark(), next_mark(MARK_DRAWER) (a band),
//     next_frame(), as today; the tour's stops: tour_until(i); a moment from a link:
//     toward(stepper, moment) until arrived(stepper, moment).
//   - the event plot: frame_events(stepper.frame()) and, for the whole previous
//     frame, frame_events(stepper.last_frame()); each Event has its beam line and
//     dot, kind (run::OP_KIND_TABLE gives the colour and whether it is shown by
//     default) and the mark it belongs to (run::MARKS gives name and colour).
//     Hovering: details(log, index) for the lines to show and the page bytes to
//     outline (source and destination of a latched copy).
//   - the cost table and the band's arithmetic: cost_table(log) and
//     band_arithmetic(log, timing); priced_at_presets(arithmetic) for isa8,
//     isa16, vlb and instant side by side. The last frame's is complete; the
//     frame so far's grows.
//   - what changed: keep registers(machine) from the stop before (a Registers
//     snapshot), and ask last_step(stepper, before, fade) at this stop: the line
//     of the operation that just ran, the registers that changed, and the display
//     memory bytes written within the last `fade` operations with their age.
//   - export: events_csv / events_json for one frame's log, EventExport for
//     several (the recorder's --events).
//   - the link: moment_of(stepper, tour) and format_moment() for "Copy link";
//     parse_moment() for the URL's query. A moment is deterministic: the same
//     frame and operation count give the same machine from a fresh run.
//   - the tour: TOUR (one table: title, where it stands, the panel to
//     highlight, the text). To go to stop i, return tour_until(stepper, i) at
//     each stop until at_tour_stop(stepper, i); tour_next() and tour_previous()
//     name the stop a step away. tour_stop_at(stepper) names the stop the
//     stepper stands at, for a view that narrates as it runs, and
//     tour_moment() the stop as a link names it.
// The kinds of operation and the marks, with names and colours, are the run
// layer's tables (run/kinds.hpp: OP_KIND_TABLE, MARKS), read by every view.
// Nothing here issues a bus operation or keeps state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "explain/registers.hpp"
#include "explain/source.hpp"
#include "pc/machine.hpp"
#include "run/kinds.hpp"
#include "run/stepper.hpp"

namespace explain {

// ---- Places in display memory (events.cpp) ----------------------------------------------

// A byte of one of the two pages: page 0xA000 (window offsets 0x0000-0x7FFF) or
// 0xA800 (0x8000-0xFFFF); 40 bytes a row, 8 pixels a byte, bit 7 leftmost. Rows
// 200 and on are off screen (row 200 holds the pattern the drawers copy from).
struct PageByte {
    uint16_t offset = 0;  // within the 64 KiB window
    uint16_t segment = 0; // 0xA000 or 0xA800
    int row = 0;
    int byte = 0;
};
PageByte page_byte(uint32_t linear_address); // a memory operation's address

// ---- The events of a frame (events.cpp) -------------------------------------------------

// One bus operation as the panels show it.
struct Event {
    size_t index = 0; // within its frame's log: the (index + 1)-th operation of the frame
    run::OpKind kind{};
    pc::BusOperation op{};
    pc::Ticks since_start = 0; // ticks from the frame period's start to the operation's end
    pc::Ticks duration = 0;    // ticks since the operation before it ended (or the period began)
    uint8_t mark = 0xFF;       // id of the mark in effect (0xFF: none yet)
    SourceLine source;         // the effect's line that issued it (source.hpp)
};

// Every operation of the frame period logged so far, in order, each with the mark
// it belongs to: a front end draws them all or filters them by kind.
std::vector<Event> frame_events(const run::FrameLog& log);
Event event_at(const run::FrameLog& log, size_t index);
// The mark in effect at operation `index`: the last mark set before it, or the
// one open when the period began.
uint8_t mark_at(const run::FrameLog& log, size_t index);

// What a panel shows for one operation, hovered or just run.
struct Details {
    Event event;
    std::string title;     // the kind's name
    std::string line;      // one line, e.g. "read page 0xA800 row 3 byte 7 -> latches D5 E6 F8 00"
    std::string where;     // "12.0 us into the frame, line 412, dot 377, during drawer band 3"
    std::string issued_by; // the line that issued it: "render/compose.cpp:47" ("" if not the effect's)
    // Memory operations: the byte itself. A latched copy also names the byte at
    // its other end (the read's destination, the write's source) when the log
    // holds it, so that both can be outlined on the page views.
    std::optional<PageByte> source;
    std::optional<PageByte> destination;
    std::array<uint8_t, 4> latches{}; // plane 0 to 3, as the operation left them
    bool has_latches = false;         // memory reads and latched-copy writes
    // Write mode 0 writes (the clear, a drawer's AND and OR): the registers that
    // shaped the byte and, for each plane the write reached, the pixels (bit 7
    // leftmost) it forces to 1 and those it forces to 0.
    uint8_t map_mask = 0;
    uint8_t bit_mask = 0;
    uint8_t function = 0;
    std::array<uint8_t, 4> pixels_set{};
    std::array<uint8_t, 4> pixels_cleared{};
};
Details details(const run::FrameLog& log, size_t index);
// The mark's one line: "drawer band 3, shift 5", "flip draw_page 0xA800".
std::string describe_mark(const pc::Mark& mark);

// ---- The cost table and the band's arithmetic (cost.cpp) ---------------------------------

struct CostRow {
    std::string name; // a mark's name, "band 3", or "all"
    uint32_t colour = 0;
    uint64_t operations = 0;
    pc::Ticks ticks = 0; // emulated time the operations took
    double us = 0;
    double lines = 0; // beam lines: ticks / 31.778 us
    double share = 0; // of the frame period, 0 to 1
};

struct CostTable {
    std::vector<CostRow> by_mark; // one row per mark kind, in MARKS order (the time before any mark: "before marks")
    std::vector<CostRow> by_band; // band k: its drawer and its row copy
    CostRow total;                // the whole log so far
};
CostTable cost_table(const run::FrameLog& log);

// Operations by kind x the timing's cost per access = busy time, as --stats
// counts it: from the retrace start to the end of the first status read after
// the frame's work (the start of the next wait). A word write crosses an 8-bit
// bus as two accesses.
struct Term {
    run::OpKind kind{};
    uint64_t operations = 0;
    uint64_t accesses = 0;
    pc::Ticks cost_each = 0; // one access at the timing
    pc::Ticks ticks = 0;     // accesses x cost_each
};
struct BandArithmetic {
    pc::Timing timing = pc::Timing::isa8;
    bool complete = false; // the frame's work has ended (its last status read is logged)
    // The part of the status read that saw the retrace begin which falls in this
    // period (the period starts inside it), to the start of the next operation:
    // under instant timing that poll waits out the retrace.
    pc::Ticks lead = 0;
    std::array<Term, run::OP_KINDS> terms{};
    pc::Ticks busy_ticks = 0; // lead + the terms; what --stats' busy_us is
    double busy_us = 0;
    double busy_lines = 0; // busy time / line time
    // The grey band: it runs from row 0 to the row whose scan line starts after
    // the palette's entry 0 goes back to black (the blue component's write: the DAC
    // holds red and green until then).
    std::array<Term, run::OP_KINDS> black_terms{}; // the terms up to that write
    pc::Ticks black_ticks = 0;                     // from the period start to that write's end; 0 when not reached
    double black_lines = 0;
    int band_rows = 0; // rows 0 to band_rows - 1 are grey (0 to 200)
    bool band_known = false;
};
BandArithmetic band_arithmetic(const run::FrameLog& log, pc::Timing timing);
// The row the grey band ends on for the palette going black `ticks` after the
// period's start: the first row whose line starts after it.
int band_rows_for(pc::Ticks black_ticks);

// The same frame's counts priced at each timing preset (isa8, isa16, vlb,
// instant), with the band each would give. The lead is the logged timing's;
// elsewhere it would be up to one port access.
struct Priced {
    pc::Timing timing{};
    pc::Ticks busy_ticks = 0;
    double busy_us = 0;
    double busy_lines = 0;
    int band_rows = 0;
};
std::array<Priced, 4> priced_at_presets(const BandArithmetic& arithmetic);

// ---- What changed at the last step (change.cpp) ------------------------------------------

// Every register a panel shows (REGISTERS' rows with a reader, in its order),
// with its value now, so that two snapshots compare field by field.
struct Register {
    const RegisterInfo* info;
    const char* block; // block_name(info->block): "Sequencer", "Graphics controller", ...
    const char* name;  // info->shown_name(): "Map Mask", "function", ...
    uint32_t value;
};
using Registers = std::vector<Register>;
Registers registers(const pc::Machine& machine);

struct RecentWrite {
    uint16_t offset; // within the 64 KiB window
    uint64_t age;    // operations since it (0: the last operation)
    uint8_t planes;
};
struct LastStep {
    std::optional<Details> operation; // the operation that ran last, if any
    std::string line;                 // "last operation: ..." in one line
    std::vector<size_t> changed;      // indices into registers(machine) that differ from `before`
    std::vector<RecentWrite> writes;  // display-memory writes within the last `fade` operations, newest first
};
LastStep last_step(const run::Stepper& stepper, const Registers& before, uint64_t fade);

// ---- The tour (tour.cpp) ------------------------------------------------------------------

enum class Panel : uint8_t { screen, memory, events, registers, cost, controls };

// The tour walks through one frame of the steady state, frame TOUR_FRAME, whose
// page on screen already holds the figure (the one frame 47 drew). The figure
// and every frame's operations repeat every FIGURE_PERIOD frames (the phase goes
// round in 512 steps), so the same stops stand in frames 560, 1072, ... too.
constexpr uint64_t TOUR_FRAME = 48;
constexpr uint64_t FIGURE_PERIOD = 512;

// Where a stop stands: in the part of the frame that begins at a mark of this id
// (a drawer's or a band copy's of this band, a palette mark of this level; -1:
// any, the first in the frame), once `after` of its operations have run (-1: all
// of them, up to the next mark), so that what the part does is on the panels.
struct TourPlace {
    marks::MarkId mark;
    int band;
    int level;
    int after;
};

struct TourStop {
    const char* title;
    TourPlace place;
    Panel panel;      // the panel to highlight
    const char* text; // two to four sentences, each true of the panels at the stop
};
extern const std::array<TourStop, 9> TOUR;
struct Moment;
// The stop's place as operations into the tour frame, at a timing (the wait for
// retrace, and so the count, differs with it), and as a moment for a link.
uint64_t tour_op(int stop, pc::Timing timing);
Moment tour_moment(int stop, pc::Timing timing);
// Whether the stepper stands at the stop, in the tour frame or a turn after it.
bool at_tour_stop(const run::Stepper& stepper, int stop);
// The stop the stepper stands at, -1 anywhere else (a recording's caption).
int tour_stop_at(const run::Stepper& stepper);
// How far to run toward the stop: returned at each stop until at_tour_stop(). It
// runs forward only, to the stop in the tour frame, or, when that is passed, in
// the next turn of the figure; a front end that starts a fresh machine for the
// way back runs toward(tour_moment()) instead.
run::Until tour_until(const run::Stepper& stepper, int stop);
// The stop's moment in the latest turn of the figure that has passed it, when
// one has: where "previous stop" goes back to by a replay. Nothing while the
// first turn's stop is still to come (the way to it runs forward).
std::optional<Moment> tour_behind(const run::Stepper& stepper, int stop);
int tour_next(int stop);     // 0 from off the tour; after the last, the first
int tour_previous(int stop); // the last from off the tour or from the first

// ---- What if (whatif.cpp) -----------------------------------------------------------------

// The frame on screen made again on a second emulated PC: by the effect at
// another timing preset, or by one of the programs in whatif/ (its copies
// without the latches, plane by plane; one page, no flip). The second PC runs
// the program from its start to its first frame, from frame 3 on, with the same
// phase, so it draws the same figure over pages that hold the figure too, and
// that frame is measured as --stats measures one.
enum class Variant : uint8_t { timing, no_latches, one_page };

struct WhatIf {
    Variant variant{};
    pc::Timing timing{};
    uint16_t phase = 0;
    uint64_t frame = 0;            // the frame period of the second PC's run in which it began
    std::vector<uint32_t> picture; // 320 x 200, 0xRRGGBB: what the monitor showed over that refresh
    int band_rows = 0;             // rows 0 to band_rows - 1 of it grey
    uint64_t operations = 0;       // from the status read that saw its retrace to its key poll
    pc::Ticks busy_ticks = 0;      // from that retrace to the end of the next wait's first poll
    double busy_us = 0;
    int refreshes = 1; // the refreshes its work spanned
    bool fits = true;  // its work ended within the refresh it began in
};
// The last few asked are kept: a run costs up to 514 of the program's frames.
WhatIf what_if(Variant variant, pc::Timing timing, uint16_t phase);
uint16_t phase_of_frame(uint64_t period); // the phase the effect draws frame period `period` at
// What the variant's figures say beside the effect's own (`real`), in two or three sentences.
std::string what_if_sentence(const WhatIf& real, const WhatIf& variant);
// "timing:vlb", "no-latches", "one-page", as a link names them; the variants
// other than timing run at the timing given.
std::string format_variant(Variant variant, pc::Timing timing);
// The choices a What-if panel offers, in order, as a link names them.
inline constexpr std::array<const char*, 6> WHAT_IF_CHOICES = {"timing:isa8",    "timing:isa16", "timing:vlb",
                                                               "timing:instant", "no-latches",   "one-page"};
std::optional<std::pair<Variant, pc::Timing>> parse_variant(std::string_view text, pc::Timing timing);

// ---- The sine and the mirror (sine.cpp) ---------------------------------------------------

// One band's position: the entry of the position table its lookup picks
// (phase / 4 + 4 x band), and the x it gives.
struct SineBand {
    int band = 0;
    int entry = 0;
    int byte_column = 0;
    int shift = 0; // the drawer: drawer_selector / 8
    int x = 0;     // byte_column x 8 + shift: the tube's leftmost pixel
};
struct SineView {
    uint16_t phase = 0;
    int band = 0; // the band in hand: the last drawer or band copy begun (0 before any)
    std::array<SineBand, 18> bands{};
    bool mirror_started = false;
    int mirror_copies = 0;   // blocks of the mirror copied so far
    std::string text;        // the band's arithmetic in one line
    std::string curve_text;  // what the curve shows
    std::string mirror_text; // what the arrows show, as far as the mirror has run
};
SineView sine_view(const run::Stepper& stepper);
// x for every entry of the position table, two periods: the curve the bands sample.
std::vector<int> position_curve();
// The mirror's copies: block j (4 rows from row block_row) is a copy of band
// 16 - j (4 rows from band_row).
struct MirrorArrow {
    int band;
    int band_row;
    int block;
    int block_row;
};
std::array<MirrorArrow, 17> mirror_arrows();

// The panel's picture, the same in both inspectors, SINE_WIDTH x SINE_HEIGHT of
// 0xRRGGBB. At the top, the whole table: entry e across at e / 2, its x up at
// x / 4, the entries the bands read this frame shaded. Under it, those entries
// close up, ZOOM_DOTS across an entry and x up at x / 2: the 18 bands' dots on
// the curve, the band in hand brightest, with guides to both axes. At the foot,
// the page being drawn, two picture rows a page row and every other pixel
// across: rows 0 to 74 on the left, rows 75 to 142 on the right, each mirror
// copy an arrow from its band's rows to its block's.
inline constexpr int SINE_WIDTH = 512;
inline constexpr int TABLE_HEIGHT = 80;
inline constexpr int ZOOM_TOP = 88;
inline constexpr int ZOOM_HEIGHT = 160;
inline constexpr int ZOOM_DOTS = 6;
inline constexpr int MIRROR_TOP = 256;
inline constexpr int MIRROR_ROWS = 143; // rows 0 to 142 of the page: the upper half and its mirror
inline constexpr int SINE_HEIGHT = MIRROR_TOP + 2 * MIRROR_ROWS;
inline constexpr uint32_t SINE_NOW = 0xFFC828;     // the band in hand, a copy under way
inline constexpr uint32_t SINE_BAND = 0x5DADE2;    // the other bands, the copies made
inline constexpr uint32_t SINE_WAITING = 0x46464F; // a copy still to come
struct SinePoint {
    int x;
    int y;
};
// Where an entry's x is drawn on the whole table, and close up (whose first
// entry is four before band 0's).
SinePoint table_point(int entry, int x);
SinePoint zoom_point(const SineView& view, int entry, int x);
// An arrow's two ends: at the middle row of band 16 - j on the left, of block j on the right.
std::pair<SinePoint, SinePoint> arrow_ends(const MirrorArrow& arrow);
// The colour the arrow is drawn in at this moment.
uint32_t arrow_colour(const SineView& view, const MirrorArrow& arrow);
void sine_picture(const run::Stepper& stepper, const SineView& view, uint32_t* out);

// ---- Export (export.cpp) -------------------------------------------------------------------

// One row per operation: frame, op (1-based within the frame), kind, address
// (memory: linear; port: the port), value, planes, time_us (since the frame's
// start), line, dot, mark, source (the effect's line that issued it, as
// "render/compose.cpp:47"). CSV gives addresses and values in hex, JSON as numbers.
class EventExport {
public:
    enum class Format { csv, json };
    EventExport(Format format, pc::Timing timing);
    void frame(const run::FrameLog& log); // adds its rows
    std::string take();                   // what is ready to write, emptied
    std::string finish();                 // the rest, closing the JSON
private:
    Format format_;
    pc::Timing timing_;
    std::string buffer_;
    bool first_frame_ = true;
};
std::optional<EventExport::Format> export_format_for(std::string_view path); // .csv or .json
std::string events_csv(const run::FrameLog& log, pc::Timing timing);
std::string events_json(const run::FrameLog& log, pc::Timing timing);

// ---- The moment, as a link holds it (moment.cpp) --------------------------------------------

// "frame=220&op=3240&timing=vlb&tour=4": paused after `op` bus operations of
// frame period `frame` (op 0 and op 1 are the same stop: a period's first
// operation is the one during which its retrace began).
struct Moment {
    uint64_t frame = 0;
    uint64_t op = 0;
    pc::Timing timing = pc::Timing::isa8;
    int tour = -1; // -1: not on the tour
};
std::string format_moment(const Moment& moment);
// A query string (with or without its '?'); keys it does not know are left alone.
// Nothing, with the reason in error, for a bad value.
std::optional<Moment> parse_moment(std::string_view query, std::string& error);
// One field of a list, such as a link's query ("frame=220&op=3240": '&' and '=')
// or a condition ("kind:drawer-read,line:300": ',' and ':'): the text up to the
// next separator, taken off the front of `list`, and its key and value either
// side of the first `assign` (no value without one).
struct Field {
    std::string_view text, key, value;
};
Field take_field(std::string_view& list, char separator, char assign);
// One key of a moment, as a page's query gives it: false, with the reason in
// error, for a bad value; keys that are not a moment's are left alone.
bool set_moment_value(Moment& moment, std::string_view key, std::string_view value, std::string& error);
Moment moment_of(const run::Stepper& stepper, int tour = -1);
// Whether the stepper stands at the moment, and otherwise how far to run toward
// it. A moment already passed needs a fresh machine and stepper: behind() says so.
// An op past the end of its frame is no moment: running toward it ends in the
// next frame, behind() true straight after a toward(), and a front end stops there
// rather than start again.
bool arrived(const run::Stepper& stepper, const Moment& moment);
bool behind(const run::Stepper& stepper, const Moment& moment);
run::Until toward(const run::Stepper& stepper, const Moment& moment);

} // namespace explain
