// The tour's stops and their texts, in one table.
#include "inspect_web/tour.hpp"

#include <string_view>

namespace inspect_web {

namespace {

// Where a stop is: the frame's first operation, the n-th mark of a name, or the
// first operation of a kind.
struct Place {
    // Decides which other fields count: `mark` and `nth` for a mark, `nth` and `op` for an
    // operation kind, none for the frame's start.
    enum class Kind { frame_start, mark, op_kind } kind;
    const char* mark = nullptr;
    // Counted from 1 and afresh in each frame, which tells the two "palette" stops apart.
    int nth = 1;
    run::OpKind op = run::OpKind::other_read;
};

struct Entry {
    Place place;
    TourStop stop;
};

// The order here is the order of the stops, numbered from 1. The places are filled by position, so
// the last one has to spell out nullptr and 1 to reach `op`.
const Entry TOUR[] = {
    {{Place::Kind::frame_start},
     {"The wait for retrace",
      "The effect has been reading Input Status #1 over and over; during this read bit 3 came on: the beam has "
      "reached line 412 and the vertical retrace has begun. Every frame starts here, so the effect draws exactly "
      "once per picture the monitor shows.",
      "events"}},
    {{Place::Kind::mark, "flip"},
     {"The flip",
      "Next comes one word to the CRT controller: the start address of the page just finished. The CRTC takes it up "
      "only at the start of the next retrace, so the monitor never shows a page half drawn.",
      "registers"}},
    {{Place::Kind::mark, "palette", 1},
     {"The palette turns grey",
      "Three writes to the DAC make colour 0, the background, grey. Every line the beam scans from now until the "
      "frame is drawn shows grey: the band's height on screen is the time the drawing takes.",
      "screen"}},
    {{Place::Kind::mark, "clear"},
     {"The clear of row 0",
      "The Map Mask opens all four planes and row 0 of the page being drawn is cleared: every later row of the "
      "figure is built by copying from the rows above it.",
      "memory"}},
    {{Place::Kind::mark, "drawer"},
     {"A drawer",
      "A drawer puts one band's tube at its position for this frame. Its whole bytes come by latched copies from the "
      "pattern row below the page, pre-shifted for each of the eight sub-byte positions; the bytes at its edges are "
      "merged with AND and OR in write mode 0.",
      "memory"}},
    {{Place::Kind::mark, "band copy"},
     {"A band's copies",
      "In write mode 1 a read loads all four latches from one address and a write stores them at another: one byte "
      "read and one written move eight pixels in four planes. The row just drawn is copied down with the destination "
      "one row ahead of the source, so every row written is the source of the next.",
      "registers"}},
    {{Place::Kind::mark, "mirror"},
     {"The mirror",
      "The figure is symmetric: the upper rows are copied below the centre a band at a time with the same latched "
      "copies, so the lower half costs copies only.",
      "memory"}},
    {{Place::Kind::mark, "palette", 2},
     {"The palette back to black",
      "The frame is drawn and colour 0 goes back to black. The grey band on screen ends on the line the beam has "
      "reached now: the longer the drawing took, the taller the band.",
      "counters"}},
    {{Place::Kind::op_kind, nullptr, 1, run::OpKind::other_read},
     {"The key poll",
      "One read of the keyboard controller's port 0x60 a frame; its value is the last scan code the keyboard sent. "
      "Only Space's press code, 0x39, ends the loop; then the wait for the next retrace begins.",
      "events"}},
};

constexpr int STOPS = static_cast<int>(std::size(TOUR));

// Counts by name and not by id; each match adds the comparison's true as 1.
int marks_named(const run::FrameLog& frame, std::string_view name) {
    int n = 0;
    for (const pc::Mark& mark : frame.marks) {
        n += name == run::mark_name(mark.id);
    }
    return n;
}

// Finds the id by trying each from 0 to 254 and returns the first whose name matches. 0xFF is
// never tried, as it is the answer for no match.
uint8_t mark_id(std::string_view name) {
    for (int id = 0; id < 0xFF; ++id) {
        if (name == run::mark_name(static_cast<uint8_t>(id))) {
            return static_cast<uint8_t>(id);
        }
    }
    return 0xFF;
}

} // namespace

int tour_stop_count() { return STOPS; }

// Any number is accepted: 0 and below give the first stop, anything above STOPS the last. The
// reference stays valid, since the table lives as long as the program.
const TourStop& tour_stop(int stop) { return TOUR[stop < 1 ? 0 : stop > STOPS ? STOPS - 1 : stop - 1].stop; }

// Returns one leg of the way, or nothing when the stepper already stands at the stop. A caller
// asks again after each run, as a single leg may end short of the stop. The stop number is clamped
// as in tour_stop().
std::optional<run::Until> tour_until(int stop, const run::Stepper& stepper, bool at_mark) {
    const Place& place = TOUR[stop < 1 ? 0 : stop > STOPS ? STOPS - 1 : stop - 1].place;
    const run::FrameLog& frame = stepper.frame();
    switch (place.kind) {
    case Place::Kind::frame_start:
        // Exactly one operation in the log means the frame has just begun.
        if (frame.ops.size() == 1) {
            return std::nullopt;
        }
        return run::Until::next_frame();
    case Place::Kind::mark: {
        const int seen = marks_named(frame, place.mark);
        const pc::Mark* last = stepper.last_mark();
        // The count alone is not enough, as it stays the same for the operations that follow the
        // mark. `at_mark` and the name of the last mark tell standing at it from having passed it.
        if (seen == place.nth && at_mark && last && std::string_view(run::mark_name(last->id)) == place.mark) {
            return std::nullopt;
        }
        if (seen >= place.nth) { // passed in this frame: the next frame's
            return run::Until::next_frame();
        }
        // For the second "palette" from a frame's start, the first leg ends with one seen, which
        // is below `nth`, so the next call asks for the mark again.
        return run::Until::next_mark(mark_id(place.mark));
    }
    case Place::Kind::op_kind: {
        int seen = 0;
        for (const pc::BusOperation& op : frame.ops) {
            seen += run::op_kind(op) == place.op;
        }
        // Here the log itself shows the arrival: the newest operation is of the kind and is the
        // n-th such. One operation later the same count means passed, and the next frame is asked
        // for.
        if (seen == place.nth && !frame.ops.empty() && run::op_kind(frame.ops.back()) == place.op) {
            return std::nullopt;
        }
        if (seen >= place.nth) {
            return run::Until::next_frame();
        }
        // Goes one operation at a time, so that the check above sees each operation as the newest
        // and cannot miss the stop.
        return run::Until::operations(1);
    }
    }
    // Every kind returns inside the switch; this is reached only with a value outside the enum.
    return std::nullopt;
}

} // namespace inspect_web
