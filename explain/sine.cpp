// The sine and the mirror, as a panel draws them: for the band in hand, the
// phase, the position table entry it picks, x = byte_column * 8 + shift and the
// drawer for that shift, over the table's curve; and the mirror's 17 copies, band
// 16 - j to block j, as far as they have run.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "explain/explain.hpp"
#include "explain/pictures.hpp"
#include "render/render.hpp"

namespace explain {

namespace {

// Dividing the selector by its step recovers the shift, the pixels within a byte. With a step of
// 8, byte_column 10 and drawer_selector 24 give shift 3 and x = 83. The table is read unchecked,
// so band_entry has to return an entry inside it.
SineBand band_at(uint16_t phase, int band) {
    SineBand b;
    b.band = band;
    b.entry = static_cast<int>(band_entry(phase, band));
    const PositionEntry& e = POSITION_TABLE.entries[b.entry];
    b.byte_column = e.byte_column;
    b.shift = e.drawer_selector / DRAWER_SELECTOR_STEP;
    b.x = b.byte_column * 8 + b.shift;
    return b;
}

} // namespace

// Uses the same sum as band_at, so the bands' dots fall exactly on this curve.
std::vector<int> position_curve() {
    std::vector<int> x(POSITION_ENTRIES);
    for (int i = 0; i < POSITION_ENTRIES; ++i) {
        const PositionEntry& e = POSITION_TABLE.entries[i];
        x[i] = e.byte_column * 8 + e.drawer_selector / DRAWER_SELECTOR_STEP;
    }
    return x;
}

// Goes through the frame's marks in order, letting later ones overwrite earlier ones, so the view
// shows the frame as far as the stepper has run it.
SineView sine_view(const run::Stepper& stepper) {
    SineView v;
    const run::FrameLog& log = stepper.frame();
    // A starting value for a log that holds no frame-start mark; when there is one, the phase it
    // carries replaces this.
    v.phase = phase_of_frame(log.period);
    for (size_t m = 0; m < log.marks.size(); ++m) {
        const pc::Mark& mark = log.marks[m];
        if (mark.id == marks::MARK_FRAME_START) {
            v.phase = mark.a;
        } else if (mark.id == marks::MARK_DRAWER || mark.id == marks::MARK_BAND_COPY) {
            v.band = mark.a;
        } else if (mark.id == marks::MARK_MIRROR) {
            v.mirror_started = true;
            v.mirror_copies = 0;
            // mark_ops[m] is where the mark falls among the operations. From there to the end of
            // the log, each memory write adds 1 and other operations add 0.
            for (size_t i = log.mark_ops[m]; i < log.ops.size(); ++i) {
                v.mirror_copies += log.ops[i].kind == pc::BusKind::memory_write;
            }
            // Whole blocks only, as the division rounds down: 159 writes count as no copy, and 400
            // as two with a third under way. arrow_colour relies on this to find the block in
            // progress.
            v.mirror_copies /= 160; // bytes a block
        }
    }
    // Waits until the marks have been read, because the phase may have changed on the way.
    for (int k = 0; k < BAND_COUNT; ++k) {
        v.bands[k] = band_at(v.phase, k);
    }
    const SineBand& b = v.bands[v.band];
    using std::to_string;
    // Spells out band_at's sum with this frame's numbers: phase 12 and band 2 give 12 / 4 + 4 x 2
    // = entry 11. The selector is rebuilt from the shift, since SineBand does not keep it.
    v.text = "phase " + to_string(v.phase) + " (a byte offset; an entry is 4 bytes): band " + to_string(b.band) +
             " reads entry " + to_string(v.phase) + " / 4 + 4 x " + to_string(b.band) + " = " + to_string(b.entry) +
             ": byte_column " + to_string(b.byte_column) + ", drawer_selector " +
             to_string(b.shift * DRAWER_SELECTOR_STEP) + " = 8 x shift " + to_string(b.shift) +
             ", so x = " + to_string(b.byte_column) + " x 8 + " + to_string(b.shift) + " = " + to_string(b.x) +
             ", drawn by the drawer for shift " + to_string(b.shift);
    v.curve_text = "Above, the position table's curve: entries 0 to 1023 across, x up. Below it, entries " +
                   to_string(std::max(v.bands.front().entry - 4, 0)) + " to " + to_string(v.bands.back().entry + 8) +
                   " close up: the dots are the 18 bands' entries, 4 apart, and band " + to_string(v.band) +
                   "'s is the bright one. Each frame the phase moves 3 entries on.";
    v.mirror_text = "The mirror: block j (rows 75 + 4j to 78 + 4j, right) is a latched copy of band 16 - j (rows 64 - "
                    "4j to 67 - 4j, left). The copies go out from the centre on both sides, and a band's four rows "
                    "are alike, so the lower half is the upper half upside down. " +
                    to_string(v.mirror_copies) + " of 17 copied in this frame" +
                    (v.mirror_started ? "." : " (the mirror has not begun).");
    return v;
}

// Row numbers are of the drawn page, four rows to a band or block. Block 0 at row 75 comes from
// band 16 at row 64, and block 16 at row 139 from band 0 at row 0.
std::array<MirrorArrow, 17> mirror_arrows() {
    std::array<MirrorArrow, 17> arrows{};
    for (int j = 0; j < 17; ++j) {
        arrows[j] = {16 - j, 4 * (16 - j), j, 75 + 4 * j};
    }
    return arrows;
}

// Two entries share a column and four pixels of x share a row. Subtracting from the bottom row
// makes a larger x stand higher: entry 600 with x 200 lands in column 300, 50 rows above the
// bottom.
SinePoint table_point(int entry, int x) { return {entry / 2, TABLE_HEIGHT - 1 - x / 4}; }

// Columns count from four entries before the first band's, which falls at column 16, so the
// close-up follows the phase. It must use the same view as the bands drawn on it.
SinePoint zoom_point(const SineView& view, int entry, int x) {
    return {16 + ZOOM_DOTS * (entry - view.bands.front().entry + 4), ZOOM_TOP + ZOOM_HEIGHT - 1 - x / 2};
}

// Page rows are drawn two dots high, so adding 2 to the row aims at the middle of the four. The
// tip at 340 stops just short of the right half, which begins at 344.
std::pair<SinePoint, SinePoint> arrow_ends(const MirrorArrow& arrow) {
    return {{170, MIRROR_TOP + 2 * (arrow.band_row + 2)}, {340, MIRROR_TOP + 2 * (arrow.block_row + 2)}};
}

// With 5 copies done, blocks 0 to 4 are finished, block 5 is in progress and the rest wait. At 17
// no block is in progress. Without the mirror_started test, block 0 would light up before the
// mirror begins.
uint32_t arrow_colour(const SineView& view, const MirrorArrow& arrow) {
    if (!view.mirror_started || arrow.block > view.mirror_copies) {
        return SINE_WAITING;
    }
    return arrow.block < view.mirror_copies ? SINE_BAND : SINE_NOW;
}

namespace {

constexpr uint32_t BACKGROUND = 0x18181E;
constexpr uint32_t WINDOW = 0x2A2A36; // the entries the bands read this frame
constexpr uint32_t CURVE = 0x78788C;
constexpr uint32_t GUIDE = 0x806420;

// Draws into the caller's buffer without owning it. The buffer must hold SINE_WIDTH x SINE_HEIGHT
// pixels, row after row.
class Canvas {
public:
    explicit Canvas(uint32_t* out) : out_(out) {}
    // Rectangles and lines go through here too, so shapes may hang over the picture's edge and are
    // clipped dot by dot.
    void dot(int x, int y, uint32_t colour) {
        if (x >= 0 && x < SINE_WIDTH && y >= 0 && y < SINE_HEIGHT) {
            out_[y * SINE_WIDTH + x] = colour;
        }
    }
    void rect(int x0, int y0, int x1, int y1, uint32_t colour) { // inclusive
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                dot(x, y, colour);
            }
        }
    }
    // Takes one step per dot of the longer axis, so a line has no gaps; every = 2 makes it dotted.
    // When both ends are the same point, steps is 0, and the max with 1 avoids a division by zero
    // and leaves a single dot.
    void line(SinePoint a, SinePoint b, uint32_t colour, int every = 1) {
        const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int i = 0; i <= steps; i += every) {
            dot(a.x + (b.x - a.x) * i / std::max(steps, 1), a.y + (b.y - a.y) * i / std::max(steps, 1), colour);
        }
    }

private:
    uint32_t* out_;
};

} // namespace

// Later shapes cover earlier ones, so the order counts: backgrounds, curves, the bands' dots, then
// the current band's larger marker.
void sine_picture(const run::Stepper& stepper, const SineView& view, uint32_t* out) {
    Canvas c(out);
    c.rect(0, 0, SINE_WIDTH - 1, SINE_HEIGHT - 1, BACKGROUND);
    const SineBand& first = view.bands.front();
    const SineBand& last = view.bands.back();
    const std::vector<int> curve = position_curve();
    // The whole table.
    c.rect(table_point(first.entry, 0).x, 0, table_point(last.entry, 0).x, TABLE_HEIGHT - 1, WINDOW);
    // Steps by 2 because table_point puts entries 2n and 2n + 1 in the same column.
    for (int i = 0; i < static_cast<int>(curve.size()); i += 2) {
        const SinePoint p = table_point(i, curve[i]);
        c.dot(p.x, p.y, CURVE);
    }
    // Close up.
    c.rect(0, ZOOM_TOP, SINE_WIDTH - 1, ZOOM_TOP + ZOOM_HEIGHT - 1, WINDOW);
    const int from = std::max(first.entry - 4, 0);
    // Clamped to the last entry, and the loop below stops before it, because each segment also
    // reads curve[i + 1].
    const int to = std::min(last.entry + 8, static_cast<int>(curve.size()) - 1);
    for (int i = from; i < to; ++i) {
        c.line(zoom_point(view, i, curve[i]), zoom_point(view, i + 1, curve[i + 1]), CURVE);
    }
    const SineBand& now = view.bands[view.band];
    const SinePoint at = zoom_point(view, now.entry, now.x);
    // The guides start 5 dots from the centre, which leaves a gap around the marker's 3.
    c.line({at.x, at.y + 5}, {at.x, ZOOM_TOP + ZOOM_HEIGHT - 1}, GUIDE, 2);
    c.line({0, at.y}, {at.x - 5, at.y}, GUIDE, 2);
    for (const SineBand& b : view.bands) {
        const SinePoint p = zoom_point(view, b.entry, b.x);
        c.rect(p.x - 2, p.y - 2, p.x + 2, p.y + 2, SINE_BAND);
        const SinePoint q = table_point(b.entry, b.x);
        c.dot(q.x, q.y, SINE_BAND);
    }
    c.rect(at.x - 3, at.y - 3, at.x + 3, at.y + 3, SINE_NOW);
    const SinePoint whole = table_point(now.entry, now.x);
    c.rect(whole.x - 1, whole.y - 1, whole.x + 1, whole.y + 1, SINE_NOW);

    // The page being drawn, rows 0 to 74 and 75 to 142 side by side.
    const pc::Machine& m = stepper.machine();
    // Picks the page not on show: a latched start at page 0 gives PAGE_1_OFFSET, and one at page 1
    // gives 0.
    const auto drawn = static_cast<uint16_t>((m.crtc().latched_start_address & vga::PAGE_1_OFFSET) ^
                                             vga::PAGE_1_OFFSET);
    std::vector<uint32_t> page(static_cast<size_t>(pc::FRAME_WIDTH) * MIRROR_ROWS);
    page_pixels(m, drawn, -1, page.data(), MIRROR_ROWS);
    for (int row = 0; row < MIRROR_ROWS; ++row) {
        const int left = row < 75 ? 8 : 344;
        for (int x = 0; x < pc::FRAME_WIDTH / 2; ++x) {
            // Takes every second pixel across and draws each row twice, which halves the width and
            // doubles the height.
            const uint32_t pixel = page[static_cast<size_t>(row) * pc::FRAME_WIDTH + 2 * x];
            c.dot(left + x, MIRROR_TOP + 2 * row, pixel);
            c.dot(left + x, MIRROR_TOP + 2 * row + 1, pixel);
        }
    }
    for (const MirrorArrow& a : mirror_arrows()) {
        // These two are points and hide the entry numbers from and to used for the close-up.
        const auto [from, to] = arrow_ends(a);
        const uint32_t colour = arrow_colour(view, a);
        c.line(from, to, colour);
        c.line({to.x - 6, to.y - 3}, to, colour);
        c.line({to.x - 6, to.y + 3}, to, colour);
    }
}

} // namespace explain
