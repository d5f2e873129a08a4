// The tour of one frame: its stops and what each says, in one table. The texts
// are the program's own account of the emulated PC at that point; the tests hold
// each stop to the mark it names.
#include "explain/explain.hpp"

namespace explain {

const std::array<TourStop, 9> TOUR = {{
    {"The wait for retrace", adapter::MARK_FRAME_START, -1, Panel::events,
     "The effect has been reading Input Status #1 (port 0x3DA) in a loop, and bit 3 has just come on: the beam "
     "has reached line 412, where vertical retrace begins. Each frame's work starts here, at the same beam "
     "position, so the flip that follows falls inside the retrace."},
    {"The flip", adapter::MARK_FLIP, -1, Panel::registers,
     "One word to the CRTC's index port sets Start Address High to the page this frame is about to draw. The "
     "CRTC took up the start address when this retrace began, so the new one counts only from the next retrace, "
     "when the page is finished: meanwhile the screen shows the page drawn in the last frame, never a half-drawn "
     "one."},
    {"The palette turns grey", adapter::MARK_PALETTE, 16, Panel::screen,
     "DAC entry 0, the background, becomes grey: one word writes the index to port 0x3C8 and red to 0x3C9, two "
     "bytes then write green and blue. The beam is still in vertical blank, so every line it scans from line 0 "
     "shows grey until the entry goes back to black: the band is as tall as the frame's work is long."},
    {"The clear of row 0", adapter::MARK_CLEAR, -1, Panel::memory,
     "Map Mask enables all four planes and row 0 of the page being drawn is written with zeros, 20 words that "
     "an 8-bit card takes as 40 byte writes. It is the one row of the upper half that no copy makes."},
    {"A drawer", adapter::MARK_DRAWER, -1, Panel::memory,
     "A drawer puts one band's tube on its row. The tube's whole bytes come from the pattern row (row 200, off "
     "screen) by latched copies; the two edge bytes are made in place: a read loads the latches, a write with "
     "the AND function cuts the tube's pixels out of all planes, then OR writes colour them one plane at a time. "
     "There is one drawer for each shift within a byte, and every mask was worked out when it was compiled."},
    {"A band's copies", adapter::MARK_BAND_COPY, -1, Panel::memory,
     "In write mode 1 a read loads the four latches with the four planes of one byte and a write puts all four "
     "down at once: two bus operations move a byte of every plane. The band's row is copied 40 bytes on, so each "
     "row written is the source of the next: 160 bytes make the band's four rows and the first row of the next "
     "band, where its tube is drawn over the copy."},
    {"The mirror", adapter::MARK_MIRROR, -1, Panel::memory,
     "The upper half is copied below the centre a band of 160 bytes at a time, the bands in reverse order, by "
     "latched copies alone: the lower half costs two bus operations a byte and no drawing, and its tubes come out "
     "nested, each shorter one in front."},
    {"The palette back to black", adapter::MARK_PALETTE, 0, Panel::cost,
     "Entry 0 goes back to black, and the row the beam reaches now is where the grey band ends. Operations "
     "times the cost of each access gives the time the drawing took; that time divided by 31.78 us a line gives "
     "how far down the beam got: the cost table shows the sum, and what it would be at the other timings."},
    {"The key poll", adapter::MARK_RETRACE_WAIT, -1, Panel::registers,
     "One read a frame of the keyboard controller's port 0x60. Interrupts stay off for the whole run, so the "
     "controller keeps the last scan code it received; only Space's press code (0x39) ends the effect. Then the "
     "next wait for retrace begins: thousands of status reads, hidden in the plot unless shown."},
}};

run::Until tour_until(int stop) { return run::Until::next_mark(TOUR[stop].mark); }

bool at_tour_stop(const run::Stepper& stepper, int stop) {
    const pc::Mark* mark = stepper.last_mark();
    const TourStop& s = TOUR[stop];
    return mark && mark->id == s.mark && (s.level < 0 || mark->b == s.level) && !stepper.frame().mark_ops.empty() &&
           stepper.frame().mark_ops.back() == stepper.frame().ops.size();
}

int tour_stop_at(const run::Stepper& stepper) {
    const pc::Mark* mark = stepper.last_mark();
    if (!mark) {
        return -1;
    }
    for (size_t i = 0; i < TOUR.size(); ++i) {
        if (TOUR[i].mark == mark->id && (TOUR[i].level < 0 || TOUR[i].level == mark->b)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace explain
