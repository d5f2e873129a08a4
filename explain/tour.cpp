// The tour of one frame: its stops, where each stands and what each says, in one
// table. Each stop stands where its part of the frame is done, so the panels
// show the result its text describes; the tests read the machine at every stop
// and hold each sentence to it.
#include <map>

#include "explain/explain.hpp"
#include "run/scancodes.hpp"

namespace explain {

// Holds the tour's stops and works out where a run stands relative to them. A stop is described by
// a mark; places_at() runs the effect once for a timing to turn the marks into operation counts
// within a frame, and tour_op() keeps those counts. The functions after it compare a stepper's
// frame number and operation count with them, to recognise a stop, run forward to it or name a
// moment to go back to. They all rely on the same counts holding in frames a whole number of
// figure turns after TOUR_FRAME.
const std::array<TourStop, 9> TOUR = {{
    {"The wait for retrace",
     {marks::MARK_FRAME_START, -1, -1, 0},
     Panel::events,
     "The effect has been reading Input Status #1 (port 0x3DA) in a loop, and bit 3 has just come on: the beam "
     "has reached line 412, where vertical retrace begins. At this moment the CRTC took up the start address it "
     "shows the coming frame from, so the flip that comes next counts only from the retrace after this one. "
     "Every frame's work starts here, at the same beam position."},
    {"The flip",
     {marks::MARK_FLIP, -1, -1, -1},
     Panel::registers,
     "One word to the CRTC's index port 0x3D4 has set Start Address High to the page this frame draws: index "
     "0x0C in its low byte, the page's high byte in its high byte. The start address latched when this retrace "
     "began still names the other page, which the screen shows all frame long: the page drawn now comes on "
     "screen at the next retrace, finished, never half drawn."},
    {"The palette turns grey",
     {marks::MARK_PALETTE, -1, 16, -1},
     Panel::screen,
     "DAC entry 0, the background, is grey now, level 16 in red, green and blue: one word wrote the index to "
     "port 0x3C8 and red to 0x3C9, two bytes then wrote green and blue, and the DAC changed the entry with the "
     "blue one, all three at once. The beam is still in the vertical blank, so every line it scans from line 0 "
     "shows grey until the entry goes back to black: the band is as tall as the frame's work is long."},
    {"The clear of row 0",
     {marks::MARK_CLEAR, -1, -1, -1},
     Panel::memory,
     "Map Mask enables all four planes, and row 0 of the page being drawn has been written with zeros: 20 word "
     "writes, which an 8-bit card takes as 40 byte writes. It is the one row of the upper half that no copy "
     "makes: every other row is copied, from the row above it or from the upper half."},
    {"A drawer",
     {marks::MARK_DRAWER, 0, -1, -1},
     Panel::memory,
     "Band 0's tube is on row 0 now, 16 pixels from x = byte_column x 8 + shift. Its whole middle byte came from "
     "the pattern row (row 200, off screen) by one latched copy; its two edge bytes were made in place: a read "
     "loaded the latches, a write with the AND function cut the tube's pixels out of all four planes, then OR "
     "writes coloured them one plane at a time. There is one drawer for each shift within a byte, with every "
     "mask worked out when it was compiled, and each leaves write mode 1 on for the copies."},
    {"A band's copies",
     {marks::MARK_BAND_COPY, 0, -1, -1},
     Panel::memory,
     "In write mode 1 a read loads the four latches with the four planes of one byte and a write puts all four "
     "down at once: two bus operations move a byte of every plane. Band 0's 160 bytes went from row 0 to 40 "
     "bytes further on, one byte at a time, so each row written became the source of the next: 160 bytes are "
     "four rows, 1 to 4, the band's other three rows and the first row of band 1, whose tube is drawn over that "
     "copy next."},
    {"The mirror",
     {marks::MARK_MIRROR, -1, -1, -1},
     Panel::memory,
     "Below the centre, block j (rows 75 + 4j to 78 + 4j) is a latched copy of band 16 - j: rows 75 to 78 are "
     "band 16's (rows 64 to 67), rows 139 to 142 band 0's (rows 0 to 3). A band's four rows are equal, so taking "
     "the bands in reverse order is what makes the mirror: row 71 + d equals row 71 - d, from the centre row 71 "
     "down to row 142, which equals row 0. The lower half costs two bus operations a byte and no drawing."},
    {"The palette back to black",
     {marks::MARK_PALETTE, -1, 0, 3},
     Panel::cost,
     "Entry 0 is black again: the DAC took the new colour with the blue write, and the rows the beam scanned "
     "before it are the grey band. The time the work took is a sum over bus accesses, not operations: a word "
     "written to an index/data pair crosses the 8-bit bus as two accesses. The cost panel shows the sum, "
     "accesses times the cost of each, and that time divided by 31.78 us a line gives how far down the beam "
     "got, at this timing and at the others."},
    {"The key poll",
     {marks::MARK_RETRACE_WAIT, -1, -1, 0},
     Panel::registers,
     "One read a frame of the keyboard controller's port 0x60. Interrupts stay off for the whole run, so the "
     "controller keeps the last scan code it received, and only Space's press code (0x39) ends the effect. The "
     "next wait for retrace begins now: thousands of status reads until line 412 comes round, hidden in the plot "
     "unless shown."},
}};

namespace {

// A negative band or level in the place matches any mark of that id. The level is what tells the
// two palette stops apart: one asks for 16, the other for 0. The band is compared with mark.a,
// which can mean something else for other marks, so only stops about a band set it.
bool in_section(const pc::Mark& mark, const TourPlace& place) {
    return mark.id == place.mark && (place.band < 0 || mark.a == place.band) &&
           (place.level < 0 || mark.b == place.level);
}

// Every stop's place in a tour frame, at one timing: found once by running the
// effect to it on a machine of our own, since the wait for retrace, and so a
// frame's operation count, differs with the timing.
std::array<uint64_t, TOUR.size()> places_at(pc::Timing timing) {
    // Filled by the callback below through its reference capture; a stop whose mark is not found
    // keeps 0.
    std::array<uint64_t, TOUR.size()> ops{};
    pc::Machine machine(timing);
    run::Stepper stepper(machine, run::Until::next_frame(), [&](run::Stepper& s) {
        // The log of TOUR_FRAME is whole only once the next frame has begun, so the callback goes
        // on frame by frame until the period is past it and then reads last_frame().
        if (s.frame().period <= TOUR_FRAME) {
            return run::Until::next_frame();
        }
        const run::FrameLog& log = s.last_frame();
        for (size_t i = 0; i < TOUR.size(); ++i) {
            const TourPlace& place = TOUR[i].place;
            for (size_t m = 0; m < log.marks.size(); ++m) {
                if (in_section(log.marks[m], place)) {
                    // With `after` at 0 or more, the stop is that many operations past its mark:
                    // the return to black uses 3, for the word with index and red, then green,
                    // then blue. With -1 it is the end of the section, where the next mark stands,
                    // or the end of the log if no mark follows.
                    ops[i] = place.after >= 0           ? log.mark_ops[m] + static_cast<uint64_t>(place.after)
                             : m + 1 < log.marks.size() ? log.mark_ops[m + 1]
                                                        : log.ops.size();
                    // The first match wins: a mark that occurs again later in the frame does not
                    // move the stop.
                    break;
                }
            }
        }
        // Only Space's press code ends the effect, so it has to be delivered before the run is let
        // go to its end; otherwise the effect would go on drawing frames.
        s.deliver_scan_code(run::SPACE_MAKE);
        return run::Until::end();
    });
    stepper.run();
    return ops;
}

} // namespace

// The first call for a timing pays for a whole run of the effect up to the tour's frame; later
// ones are a lookup. The stop must be 0 to 8, since it becomes an index unchecked. The map is
// filled without a lock, so calls must not overlap between threads.
uint64_t tour_op(int stop, pc::Timing timing) {
    static std::map<pc::Timing, std::array<uint64_t, TOUR.size()>> known;
    auto it = known.find(timing);
    if (it == known.end()) {
        it = known.emplace(timing, places_at(timing)).first;
    }
    return it->second[static_cast<size_t>(stop)];
}

Moment tour_moment(int stop, pc::Timing timing) { return {TOUR_FRAME, tour_op(stop, timing), timing, stop}; }

namespace {

// The frame of the tour's figure at or after `period`: TOUR_FRAME, or as many
// turns of the figure after it.
uint64_t tour_frame_from(uint64_t period) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (period <= TOUR_FRAME) {
        return TOUR_FRAME;
    }
    // Rounds up to a whole turn. If a turn were 10 frames, 1 to 10 frames past TOUR_FRAME would
    // give 10 and 11 would give 20; a frame exactly on a turn gives itself, which at_tour_stop()
    // relies on.
    return TOUR_FRAME + (period - TOUR_FRAME + FIGURE_PERIOD - 1) / FIGURE_PERIOD * FIGURE_PERIOD;
}

} // namespace

bool at_tour_stop(const run::Stepper& stepper, int stop) {
    const run::FrameLog& log = stepper.frame();
    // A frame that rounds to itself is one of the tour's; any frame before TOUR_FRAME rounds to
    // TOUR_FRAME and so fails. The count must match exactly: one operation further on is no longer
    // the stop.
    return tour_frame_from(log.period) == log.period && log.ops.size() == tour_op(stop, stepper.machine().timing());
}

int tour_stop_at(const run::Stepper& stepper) {
    for (size_t i = 0; i < TOUR.size(); ++i) {
        if (at_tour_stop(stepper, static_cast<int>(i))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gives only the next leg, not the whole way: whole frames while the stop's frame is ahead, then
// the operations left within it. The caller asks again after each leg.
run::Until tour_until(const run::Stepper& stepper, int stop) {
    const run::FrameLog& log = stepper.frame();
    const uint64_t target = tour_op(stop, stepper.machine().timing());
    uint64_t frame = tour_frame_from(log.period);
    // Standing exactly on the stop counts as passed, so asking for it again goes on a full turn
    // instead of running zero operations.
    if (frame == log.period && log.ops.size() >= target) {
        frame += FIGURE_PERIOD; // passed in this one: the same stop a turn of the figure later
    }
    if (log.period < frame) {
        return run::Until::next_frame();
    }
    // Here the frame is the stop's own and its count is still below the target, since the test
    // above moved every other case a turn on. The unsigned difference is therefore at least 1.
    return run::Until::operations_in_frame(target - log.ops.size());
}

std::optional<Moment> tour_behind(const run::Stepper& stepper, int stop) {
    const run::FrameLog& log = stepper.frame();
    const uint64_t target = tour_op(stop, stepper.machine().timing());
    if (log.period < TOUR_FRAME || (log.period == TOUR_FRAME && log.ops.size() <= target)) {
        return std::nullopt; // the first turn's stop is still to come
    }
    // The latest turn of the figure at or before this frame, or the one before
    // it when the stop is still to come in this one.
    uint64_t frame = TOUR_FRAME + (log.period - TOUR_FRAME) / FIGURE_PERIOD * FIGURE_PERIOD;
    // Strictly behind: a run standing on the stop gets the one a turn earlier. This cannot go
    // below TOUR_FRAME, because the first turn with the stop still ahead has already returned.
    if (frame == log.period && log.ops.size() <= target) {
        frame -= FIGURE_PERIOD;
    }
    return Moment{frame, target, stepper.machine().timing(), stop};
}

// Wraps from the last stop to the first; -1, which tour_stop_at() gives for no stop, also leads to
// the first.
int tour_next(int stop) { return stop < 0 || stop + 1 == static_cast<int>(TOUR.size()) ? 0 : stop + 1; }
// Both the first stop and -1 lead to the last one.
int tour_previous(int stop) { return stop <= 0 ? static_cast<int>(TOUR.size()) - 1 : stop - 1; }

} // namespace explain
