// The bus observer and the stepper over the running effect: every operation seen,
// as the counters count it, in order, at beam positions that follow from the
// clock; and each kind of step stopping where it should.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapter/adapter.hpp"
#include "control/effect.hpp"
#include "run/stepper.hpp"

namespace {

using run::OpKind;
using run::Until;

uint64_t of(const run::FrameLog& log, std::initializer_list<OpKind> kinds) {
    uint64_t n = 0;
    for (OpKind k : kinds) {
        n += log.by_kind[static_cast<int>(k)];
    }
    return n;
}

// Runs the effect with a stop after each frame; `check` sees each complete period.
void each_frame(int frames, const std::function<void(const run::Stepper&)>& check) {
    pc::Machine machine(pc::Timing::isa8);
    int seen = 0;
    run::Stepper stepper(machine, Until::next_frame(), [&](run::Stepper& s) {
        check(s);
        if (++seen == frames) {
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return Until::end();
        }
        return Until::next_frame();
    });
    EXPECT_EQ(stepper.run(), 0);
    EXPECT_EQ(seen, frames);
}

TEST(Observer, SeesWhatTheCountersCountInOrderWhereTheBeamWas) {
    each_frame(8, [](const run::Stepper& s) {
        const run::FrameLog& log = s.last_frame();
        const pc::FrameCounters& c = s.machine().last_frame_counters();
        ASSERT_EQ(log.period + 1, s.frame().period);
        EXPECT_EQ(of(log, {OpKind::copy_read, OpKind::plane_read}), c.memory_reads) << "period " << log.period;
        EXPECT_EQ(of(log, {OpKind::copy_write, OpKind::plane_write}), c.memory_writes);
        EXPECT_EQ(of(log, {OpKind::status_read, OpKind::other_read}), c.port_reads);
        EXPECT_EQ(of(log, {OpKind::status_read}), c.status_reads);
        EXPECT_EQ(
            of(log, {OpKind::seq_write, OpKind::gc_write, OpKind::crtc_write, OpKind::dac_write, OpKind::other_write}),
            c.port_writes);
        EXPECT_EQ(log.ops.size(), c.memory_reads + c.memory_writes + c.port_reads + c.port_writes);
        if (log.period == 0) {
            return; // from the mode set, which is no retrace
        }
        // A period begins at a retrace start, line 412 dot 0; each operation's beam
        // position follows from its time alone.
        pc::Ticks before = log.start;
        for (const pc::BusOperation& op : log.ops) {
            ASSERT_GE(op.at, before);
            before = op.at;
            const pc::Ticks into = op.at - log.start;
            ASSERT_LT(into, pc::TICKS_PER_FRAME);
            EXPECT_EQ(op.line, (pc::RETRACE_FIRST_LINE + into / pc::TICKS_PER_LINE) % pc::LINES_PER_FRAME);
            EXPECT_EQ(op.dot, into % pc::TICKS_PER_LINE / pc::TICKS_PER_DOT);
        }
        if (log.period < 2) {
            return; // the first wait began before the first retrace
        }
        // The status read that ends the wait for retrace is the period's first
        // operation, and it falls in the retrace; the wait's other reads do not.
        const pc::BusOperation& first = log.ops.front();
        EXPECT_EQ(run::op_kind(first), OpKind::status_read);
        EXPECT_TRUE(first.value & adapter::STATUS_VERTICAL_RETRACE);
        EXPECT_TRUE(first.line == 412 || first.line == 413) << first.line;
        const pc::BusOperation& last = log.ops.back();
        EXPECT_EQ(run::op_kind(last), OpKind::status_read);
        EXPECT_FALSE(last.value & adapter::STATUS_VERTICAL_RETRACE);
        EXPECT_LT(last.line, 412);

        // The marks of one turn of the frame loop, in its order.
        std::vector<uint8_t> expected = {marks::MARK_FRAME_START, marks::MARK_FLIP, marks::MARK_PALETTE,
                                         marks::MARK_CLEAR};
        for (int band = 0; band < 18; ++band) {
            expected.push_back(marks::MARK_DRAWER);
            expected.push_back(marks::MARK_BAND_COPY);
        }
        expected.insert(expected.end(), {marks::MARK_MIRROR, marks::MARK_PALETTE, marks::MARK_RETRACE_WAIT});
        std::vector<uint8_t> ids;
        for (const pc::Mark& m : log.marks) {
            ids.push_back(m.id);
        }
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(log.marks[4].a, 0);    // band 0's drawer
        EXPECT_EQ(log.marks[38].a, 17);  // band 17's copy ...
        EXPECT_EQ(log.marks[39].b, 280); // ... of seven rows
    });
}

// Where a stop leaves the machine.
struct Place {
    uint64_t operations;
    uint64_t period;
    uint8_t mark;
    uint16_t mark_a;
    pc::Ticks last_at;
    size_t ops_in_period;
};

Place place(const run::Stepper& s) {
    const pc::Mark* m = s.last_mark();
    const auto& ops = s.frame().ops;
    return {s.operations(),
            s.frame().period,
            m ? m->id : uint8_t{0xFF},
            m ? m->a : uint16_t{0},
            ops.empty() ? 0 : ops.back().at,
            ops.size()};
}

// Runs to the third frame's drawer of band 3, takes one step, and returns the
// places before and after it.
std::pair<Place, Place> step_from_band_3(Until step) {
    pc::Machine machine(pc::Timing::isa8);
    std::vector<Place> places;
    int stops = 0;
    run::Stepper stepper(machine, Until::next_mark(marks::MARK_DRAWER), [&](run::Stepper& s) {
        ++stops;
        const bool at_start = places.empty();
        if (at_start && !(s.frame().period == 3 && s.last_mark()->a == 3)) {
            return Until::next_mark(marks::MARK_DRAWER);
        }
        places.push_back(place(s));
        if (at_start) {
            return step;
        }
        s.deliver_scan_code(SPACE_SCAN_CODE);
        return Until::end();
    });
    EXPECT_EQ(stepper.run(), 0);
    EXPECT_EQ(places.size(), 2u);
    places.resize(2);
    return {places[0], places[1]};
}

TEST(Stepper, EachStepStopsWhereItShould) {
    const pc::Ticks start = [] { return step_from_band_3(Until::operations(1)).first.last_at; }();
    struct Case {
        std::string name;
        Until step;
        std::function<void(const Place& from, const Place& to)> check;
    };
    const Case cases[] = {
        {"one operation", Until::operations(1),
         [](const Place& from, const Place& to) {
             EXPECT_EQ(to.operations, from.operations + 1);
             EXPECT_EQ(to.mark, marks::MARK_DRAWER); // still in the drawer
         }},
        {"1000 operations", Until::operations(1000),
         [](const Place& from, const Place& to) { EXPECT_EQ(to.operations, from.operations + 1000); }},
        {"next mark: the band's copy, after the drawer's operations", Until::next_mark(),
         [](const Place& from, const Place& to) {
             EXPECT_EQ(to.mark, marks::MARK_BAND_COPY);
             EXPECT_EQ(to.mark_a, 3);
             // The drawer: Map Mask, function, AND pairs, OR pairs, the copy's pair.
             EXPECT_GT(to.operations, from.operations + 8);
             EXPECT_LT(to.operations, from.operations + 30);
         }},
        {"next band", Until::next_mark(marks::MARK_DRAWER),
         [](const Place& from, const Place& to) {
             EXPECT_EQ(to.mark, marks::MARK_DRAWER);
             EXPECT_EQ(to.mark_a, 4);
             EXPECT_GT(to.operations, from.operations + 320); // band 3's 160 copies between
             EXPECT_EQ(to.period, from.period);
         }},
        {"next frame", Until::next_frame(),
         [](const Place& from, const Place& to) {
             EXPECT_EQ(to.period, from.period + 1);
             EXPECT_EQ(to.ops_in_period, 1u); // the status read during which the retrace began
             EXPECT_EQ(to.mark, marks::MARK_RETRACE_WAIT);
         }},
        {"a millisecond of emulated time", Until::time(start + pc::TICKS_PER_US * 1000),
         [start](const Place&, const Place& to) {
             EXPECT_GE(to.last_at, start + pc::TICKS_PER_US * 1000);
             EXPECT_LT(to.last_at, start + pc::TICKS_PER_US * 1002); // one operation past, at most
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [from, to] = step_from_band_3(c.step);
        EXPECT_EQ(from.period, 3u);
        EXPECT_EQ(from.mark, marks::MARK_DRAWER);
        c.check(from, to);
    }
}

TEST(Stepper, SteppingChangesNothingTheProgramDoes) {
    // The same frames whether the run stops after every operation or never.
    auto frames = [](bool every_operation) {
        pc::Machine machine(pc::Timing::isa8);
        std::vector<uint32_t> sums;
        machine.set_frame_hook([&](const pc::Frame& f) {
            uint32_t sum = 0;
            for (uint32_t p : f.pixels) {
                sum = sum * 31 + p;
            }
            sums.push_back(sum);
            if (f.number == 4) {
                machine.deliver_scan_code(SPACE_SCAN_CODE);
            }
        });
        run::Stepper stepper(machine, every_operation ? Until::operations(1) : Until::end(),
                             [](run::Stepper&) { return Until::operations(1); });
        EXPECT_EQ(stepper.run(), 0);
        return sums;
    };
    EXPECT_EQ(frames(true), frames(false));
}

} // namespace
