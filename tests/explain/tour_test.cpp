// The tour against the machine it narrates: at every stop, at every timing, each
// sentence of the stop's text is held to the registers, the DAC, the page bytes
// and the operations the panels show there; and the ways between the stops.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <string>

#include "control/effect.hpp"
#include "explain/explain.hpp"
#include "render/render.hpp"
#include "run_with.hpp"

namespace {

using run::OpKind;
using run::Until;

constexpr pc::Timing TIMINGS[] = {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant};

// The page being drawn, as the window offset of its first byte.
struct Page {
    const pc::Machine& m;
    uint16_t base;
    uint8_t byte(int plane, int row, int column) const {
        return m.plane_byte(plane, static_cast<uint16_t>(base + ROW_BYTES * row + column));
    }
    bool rows_equal(int a, int b) const {
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < ROW_BYTES; ++c) {
                if (byte(p, a, c) != byte(p, b, c)) {
                    return false;
                }
            }
        }
        return true;
    }
    int colour(int row, int x) const {
        int index = 0;
        for (int p = 0; p < 4; ++p) {
            index |= (byte(p, row, x / 8) >> (7 - x % 8) & 1) << p;
        }
        return index;
    }
};

// The operations of the part of the frame that began at the stop's mark.
std::vector<pc::BusOperation> section(const run::FrameLog& log, const explain::TourPlace& place) {
    for (size_t m = 0; m < log.marks.size(); ++m) {
        const pc::Mark& mark = log.marks[m];
        if (mark.id == place.mark && (place.band < 0 || mark.a == place.band) &&
            (place.level < 0 || mark.b == place.level)) {
            return {log.ops.begin() + log.mark_ops[m], log.ops.end()};
        }
    }
    return {};
}

size_t count(const std::vector<pc::BusOperation>& ops, OpKind kind) {
    size_t n = 0;
    for (const pc::BusOperation& op : ops) {
        n += run::op_kind(op) == kind;
    }
    return n;
}

uint32_t rgb(const std::array<uint8_t, 3>& c) { return static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]); }

// Every claim of stop `stop`, read off the stepper standing there.
void hold_claims(const run::Stepper& s, int stop, uint16_t draw_base) {
    const pc::Machine& m = s.machine();
    const run::FrameLog& log = s.frame();
    const pc::BusOperation& last = log.ops.back();
    const Page page{m, draw_base};
    const uint16_t shown_base = draw_base ^ 0x8000;
    const std::vector<pc::BusOperation> part = section(log, explain::TOUR[stop].place);
    switch (stop) {
    case 0: // bit 3 has just come on, at line 412; the start address is taken up
        EXPECT_EQ(log.ops.size(), 1u);
        EXPECT_EQ(run::op_kind(last), OpKind::status_read);
        EXPECT_TRUE(last.value & adapter::STATUS_VERTICAL_RETRACE);
        EXPECT_EQ(last.line, pc::RETRACE_FIRST_LINE);
        EXPECT_EQ(m.crtc().latched_start_address, m.crtc().start_address);
        EXPECT_EQ(m.crtc().latched_start_address, shown_base);
        break;
    case 1: // one word to 0x3D4: index 0x0C, the drawn page's high byte; the latched one the other page
        ASSERT_EQ(part.size(), 1u);
        EXPECT_EQ(run::op_kind(last), OpKind::crtc_write);
        EXPECT_TRUE(last.word);
        EXPECT_EQ(last.address, adapter::CRTC_INDEX);
        EXPECT_EQ(last.value, (draw_base >> 8) << 8 | adapter::CRTC_START_HIGH);
        EXPECT_EQ(m.crtc().start_address, draw_base);
        EXPECT_EQ(m.crtc().latched_start_address, shown_base);
        EXPECT_GT(last.at, log.start); // after the start address was latched
        break;
    case 2: // entry 0 grey, written with blue; the beam in the vertical blank
        EXPECT_EQ(rgb(m.dac().entries[0]), 0x101010u);
        EXPECT_EQ(m.dac().component, 0);
        ASSERT_EQ(part.size(), 3u);
        EXPECT_TRUE(part[0].word);
        EXPECT_EQ(part[0].address, adapter::DAC_WRITE_INDEX);
        EXPECT_EQ(part[0].value, BUSY_GREY << 8);
        EXPECT_EQ(part[1].address, adapter::DAC_DATA);
        EXPECT_EQ(part[2].address, adapter::DAC_DATA);
        EXPECT_GE(last.line, pc::DISPLAYED_LINES);
        break;
    case 3: // all planes; row 0 zeros, 40 byte writes; no other row written
        EXPECT_EQ(m.sequencer().map_mask, 0x0F);
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < ROW_BYTES; ++c) {
                EXPECT_EQ(page.byte(p, 0, c), 0) << p << " " << c;
            }
        }
        EXPECT_EQ(count(part, OpKind::plane_write), 40u);
        EXPECT_EQ(part.size(), 41u); // and Map Mask
        for (const pc::BusOperation& op : part) {
            if (op.kind == pc::BusKind::memory_write) {
                EXPECT_LT(op.address - 0xA0000 - draw_base, ROW_BYTES);
            }
        }
        break;
    case 4: { // band 0's tube on row 0 at x = byte_column * 8 + shift; one latched copy from row 200,
              // two AND writes, OR writes one plane each; write mode 1 left on
        const pc::Mark& mark = log.marks[log.marks.size() - 1];
        EXPECT_EQ(mark.id, marks::MARK_DRAWER);
        EXPECT_EQ(mark.a, 0);
        const pc::Mark& start = log.marks[0];
        ASSERT_EQ(start.id, marks::MARK_FRAME_START);
        const PositionEntry& entry = POSITION_TABLE.entries[start.a / 4];
        const int x = entry.byte_column * 8 + entry.drawer_selector / DRAWER_SELECTOR_STEP;
        EXPECT_EQ(mark.b, entry.drawer_selector / DRAWER_SELECTOR_STEP);
        EXPECT_NE(mark.b, 0); // the text speaks of a middle byte and two edge bytes
        for (int px = 0; px < 320; ++px) {
            const int expected = px >= x && px < x + TUBE_WIDTH ? TUBE_PROFILE.colour[px - x] : 0;
            EXPECT_EQ(page.colour(0, px), expected) << "x " << px;
        }
        EXPECT_EQ(count(part, OpKind::copy_write), 1u);
        int and_writes = 0;
        int or_writes = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            const pc::BusOperation& op = part[i];
            if (run::op_kind(op) == OpKind::copy_read) {
                EXPECT_EQ((op.address - 0xA0000 - draw_base) / ROW_BYTES, 200u);
            }
            if (run::op_kind(op) == OpKind::plane_write) {
                and_writes += op.function == 1;
                or_writes += op.function == 2;
                if (op.function == 2) {
                    EXPECT_EQ(std::popcount(op.planes), 1);
                }
                ASSERT_GT(i, 0u);
                EXPECT_EQ(run::op_kind(part[i - 1]), OpKind::plane_read); // a read loaded the latches first
            }
        }
        EXPECT_EQ(and_writes, 2);
        EXPECT_GE(or_writes, 4);
        EXPECT_EQ(m.graphics().write_mode, 1);
        EXPECT_EQ(m.sequencer().map_mask, 0x0F);
        EXPECT_EQ(m.graphics().function, 0);
        break;
    }
    case 5: // 160 bytes from row 0, 40 on, ascending: rows 1 to 4 are row 0
        for (int r = 1; r <= 4; ++r) {
            EXPECT_TRUE(page.rows_equal(0, r)) << "row " << r;
        }
        EXPECT_EQ(count(part, OpKind::copy_read), 160u);
        EXPECT_EQ(count(part, OpKind::copy_write), 160u);
        {
            uint32_t next = 40;
            for (const pc::BusOperation& op : part) {
                if (run::op_kind(op) == OpKind::copy_write) {
                    EXPECT_EQ(op.address - 0xA0000 - draw_base, next++);
                }
            }
        }
        break;
    case 6: // block j is band 16 - j; row 71 + d is row 71 - d; latched copies alone
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(page.rows_equal(75 + 4 * j + i, 4 * (16 - j) + i)) << j << " " << i;
            }
        }
        EXPECT_TRUE(page.rows_equal(75, 64));
        EXPECT_TRUE(page.rows_equal(142, 0));
        for (int d = 0; d <= 71; ++d) {
            EXPECT_TRUE(page.rows_equal(71 + d, 71 - d)) << d;
        }
        EXPECT_EQ(count(part, OpKind::copy_read) + count(part, OpKind::copy_write), part.size() - 1);
        EXPECT_EQ(count(part, OpKind::copy_write), 17u * 160u);
        break;
    case 7: { // entry 0 black with the blue write; the grey band the rows scanned before; the sum over accesses
        EXPECT_EQ(rgb(m.dac().entries[0]), 0u);
        ASSERT_EQ(part.size(), 3u);
        EXPECT_EQ(part[2].address, adapter::DAC_DATA);
        const explain::BandArithmetic a = explain::band_arithmetic(log, m.timing());
        ASSERT_TRUE(a.band_known);
        EXPECT_EQ(a.black_ticks, last.at - log.start);
        pc::Ticks sum = a.lead;
        for (const explain::Term& t : a.black_terms) {
            sum += static_cast<pc::Ticks>(t.accesses) * t.cost_each;
        }
        EXPECT_EQ(sum, a.black_ticks);
        const explain::Term& seq = a.black_terms[static_cast<int>(OpKind::seq_write)];
        EXPECT_GT(seq.accesses, seq.operations); // a word is two accesses
        const pc::Frame& shown = m.frame_in_progress();
        for (int r = 0; r < 200; ++r) {
            if (Page{m, shown_base}.colour(r, 0) == 0) { // the background at the left edge
                EXPECT_EQ(shown.pixels[r * 320] != 0, r < a.band_rows) << "row " << r;
            }
            if (r + 1 == a.band_rows) {
                break; // rows below the band are not scanned yet
            }
        }
        break;
    }
    case 8: { // one read of port 0x60, not Space; interrupts off; the panel shows the byte
        EXPECT_EQ(run::op_kind(last), OpKind::other_read);
        EXPECT_EQ(last.address, adapter::KEYBOARD_DATA);
        EXPECT_NE(last.value, SPACE_SCAN_CODE);
        EXPECT_FALSE(m.interrupts_enabled());
        const explain::Registers r = explain::registers(m);
        EXPECT_EQ(r.back().value, last.value);
        EXPECT_EQ(std::string(r.back().name), "port 0x60");
        break;
    }
    default: FAIL() << "a stop without its claims held";
    }
}

TEST(Tour, EveryStopsTextIsTrueOfThePanelsAtItAtEveryTiming) {
    for (pc::Timing timing : TIMINGS) {
        SCOPED_TRACE(pc::timing_name(timing));
        int target = 0;
        int seen = 0;
        run_with(timing, Until::operations(1), [&](run::Stepper& s) -> std::optional<Until> {
            if (!explain::at_tour_stop(s, target)) {
                return explain::tour_until(s, target);
            }
            SCOPED_TRACE(explain::TOUR[target].title);
            EXPECT_EQ(s.frame().period, explain::TOUR_FRAME);
            EXPECT_EQ(explain::tour_stop_at(s), target);
            EXPECT_TRUE(explain::arrived(s, explain::tour_moment(target, timing)));
            // Frame 48 is even: it draws the page at 0xA000 while 0xA800 is shown.
            hold_claims(s, target, 0x0000);
            ++seen;
            if (target + 1 == static_cast<int>(explain::TOUR.size())) {
                return std::nullopt;
            }
            target = explain::tour_next(target);
            return explain::tour_until(s, target);
        });
        EXPECT_EQ(seen, static_cast<int>(explain::TOUR.size()));
    }
}

TEST(Tour, StopsFollowEachOtherAndComeRoundAgainWithTheFigure) {
    // Stop 0, next to the end, previous from the first to the last of the same
    // frame; past the last the next is stop 0 a turn of the figure later.
    std::vector<std::pair<uint64_t, int>> visited;
    std::vector<uint64_t> ops_first;
    int target = 0;
    int moves = 0;
    const int moves_wanted = 12;
    run_with(pc::Timing::isa8, Until::operations(1), [&](run::Stepper& s) -> std::optional<Until> {
        if (!explain::at_tour_stop(s, target)) {
            EXPECT_EQ(explain::tour_stop_at(s), -1) << "between stops";
            return explain::tour_until(s, target);
        }
        visited.emplace_back(s.frame().period, target);
        if (++moves == moves_wanted) {
            return std::nullopt;
        }
        // 0, 8 (previous), 0 (next, a turn later), 1, 2, ...
        target = moves == 1 ? explain::tour_previous(target) : explain::tour_next(target);
        return explain::tour_until(s, target);
    });
    const uint64_t later = explain::TOUR_FRAME + explain::FIGURE_PERIOD;
    ASSERT_EQ(visited.size(), static_cast<size_t>(moves_wanted));
    EXPECT_EQ(visited[0], std::make_pair(explain::TOUR_FRAME, 0));
    EXPECT_EQ(visited[1], std::make_pair(explain::TOUR_FRAME, 8));
    EXPECT_EQ(visited[2], std::make_pair(later, 0));
    EXPECT_EQ(visited[3], std::make_pair(later, 1));
    EXPECT_EQ(explain::tour_next(-1), 0);
    EXPECT_EQ(explain::tour_previous(-1), 8);
}

TEST(Tour, AStopsMomentOpensOnItAndIsALink) {
    for (int stop = 0; stop < static_cast<int>(explain::TOUR.size()); ++stop) {
        const explain::Moment moment = explain::tour_moment(stop, pc::Timing::vlb);
        std::string error;
        const auto parsed = explain::parse_moment(explain::format_moment(moment), error);
        ASSERT_TRUE(parsed) << error;
        bool there = false;
        run_with(pc::Timing::vlb, Until::operations(1), [&](run::Stepper& s) -> std::optional<Until> {
            if (!explain::arrived(s, *parsed)) {
                return explain::toward(s, *parsed);
            }
            there = explain::at_tour_stop(s, stop) && explain::tour_stop_at(s) == stop;
            return std::nullopt;
        });
        EXPECT_TRUE(there) << stop;
    }
}

} // namespace
