// Finding a moment: conditions read and written back and met where the frame
// says, the moments one operation, one mark and one frame back reached again by
// a fresh run (the run is deterministic), a step by scan line, and the list.
#include <gtest/gtest.h>

#include <functional>

#include "control/effect.hpp"
#include "explain/find.hpp"
#include "run_with.hpp"

namespace {

using run::Until;

// Runs a fresh machine to `at` (and its mark), then calls check there.
void run_to(const explain::Back& at, const std::function<void(const run::Stepper&)>& check) {
    // A machine only runs forward, so an earlier moment is reached by starting again under the
    // moment's own timing. The caller's machine stays where it stopped.
    pc::Machine machine(at.moment.timing);
    bool reached = false;
    // A negative mark means that the moment is an operation only, and the second leg of the run is
    // left out.
    bool marked = at.mark < 0;
    run::Stepper stepper(machine, Until::next_frame(), [&](run::Stepper& s) {
        // Works in up to three stops: towards the moment, then on to the mark if there is one,
        // then the check. reached is remembered because moving on to the mark may leave the moment
        // behind, and asking again whether it has arrived would then fail.
        if (!reached) {
            if (!explain::arrived(s, at.moment)) {
                EXPECT_FALSE(explain::behind(s, at.moment));
                return explain::toward(s, at.moment);
            }
            reached = true;
        }
        if (!marked) {
            marked = true;
            return Until::next_mark(static_cast<uint8_t>(at.mark));
        }
        check(s);
        // The key lets the program finish in its own way, so run can return 0, which is checked
        // below.
        s.deliver_scan_code(SPACE_SCAN_CODE);
        return Until::end();
    });
    EXPECT_EQ(stepper.run(), 0);
}

TEST(Condition, ReadsBackWhatItWritesAndRefusesWhatItCannotRead) {
    std::string error;
    // One part of every kind, in the order and spelling in which they are written back, so that
    // the text can be compared whole.
    const std::string text =
        "kind:drawer-read,address:0xA8000-0xA809F,register:Map Mask=0x4,source:render/drawers.cpp:86,line:300";
    const auto c = explain::parse_condition(text, error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(explain::format_condition(*c), text);
    EXPECT_EQ(c->kind, run::OpKind::plane_read);
    // The list holds an unknown kind, a range that runs backwards, a value that is no number, a
    // register without a value and one without a name, a source that is not found, scan lines just
    // outside both ends of the range, and an unknown key.
    for (const char* bad : {"kind:nothing", "address:0xA8000-0xA0000", "address:zz", "register:Map Mask", "register:=4",
                            "source:render/none.cpp:3", "line:449", "line:-1", "colour:3"}) {
        EXPECT_FALSE(explain::parse_condition(bad, error)) << bad;
        // The refusal must quote the part it could not read.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    // Empty text is not an error: it gives a condition with no parts.
    EXPECT_TRUE(explain::parse_condition("", error)->empty());
}

TEST(Condition, EachPartStopsWhereTheFrameSays) {
    std::string error;
    // Each case pairs a condition with a check that looks at the machine directly, so a fault in
    // matches cannot confirm itself.
    struct Case {
        const char* condition;
        std::function<void(const run::Stepper&, const pc::BusOperation&)> holds;
    };
    const std::vector<Case> cases = {
        {"source:render/compose.cpp:59",
         [](const run::Stepper& s, const pc::BusOperation&) {
             EXPECT_EQ(explain::mark_at(s.frame(), s.frame().ops.size() - 1), marks::MARK_MIRROR);
         }},
        {"line:300", [](const run::Stepper&, const pc::BusOperation& op) { EXPECT_EQ(op.line, 300); }},
        {"register:Map Mask=0x4",
         [](const run::Stepper& s, const pc::BusOperation& op) {
             EXPECT_EQ(op.kind, pc::BusKind::port_write);
             EXPECT_EQ(s.machine().sequencer().map_mask, 0x04);
         }},
        {"kind:plane-write,address:0xA8000-0xA8027",
         [](const run::Stepper& s, const pc::BusOperation& op) {
             EXPECT_EQ(explain::mark_at(s.frame(), s.frame().ops.size() - 1), marks::MARK_CLEAR);
             EXPECT_EQ(explain::page_byte(op.address).row, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        const auto condition = explain::parse_condition(c.condition, error);
        ASSERT_TRUE(condition) << error;
        bool found = false;
        run_with(pc::Timing::isa8, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
            if (s.frame().period < 4) {
                return Until::next_frame();
            }
            // The operation just performed is tested, with the machine as it stands after it, so a
            // register condition sees the value that was written.
            const pc::BusOperation& op = s.frame().ops.back();
            if (explain::matches(*condition, op, s.machine())) {
                c.holds(s, op);
                found = true;
                return std::nullopt;
            }
            // The search steps one operation at a time and gives up after CONDITION_FRAMES frames,
            // so a condition that is never met fails the test and does not run on for ever.
            return s.frame().period < 4 + explain::CONDITION_FRAMES ? std::optional(Until::operations(1))
                                                                    : std::nullopt;
        });
        EXPECT_TRUE(found);
    }
}

TEST(StepBack, OneOperationOneMarkAndOneFrameBackAreTheMomentsSeenOnTheWay) {
    // Frame 5: keep the operation and mark before a stop in the middle of the
    // frame, and the frame before's state at the same count.
    explain::Moment here;
    pc::BusOperation op_before{};
    uint8_t mark_before = 0;
    uint64_t mark_before_ops = 0;
    std::vector<pc::BusOperation> frame_four;
    run_with(pc::Timing::isa8, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
        if (s.frame().period < 5) {
            return Until::next_frame();
        }
        // Asks only for what is missing: with 1 operation logged, 3999 more. The subtraction is
        // unsigned and relies on the test above it.
        if (s.frame().ops.size() < 4000) {
            return Until::operations(4000 - s.frame().ops.size());
        }
        here = explain::moment_of(s);
        // The current operation is number 4000 at index 3999, so the one before it is at index
        // 3998.
        op_before = s.frame().ops[s.frame().ops.size() - 2];
        mark_before = s.frame().marks.back().id;
        mark_before_ops = s.frame().mark_ops.back();
        frame_four = s.last_frame().ops;

        // All three are worked out at the same stop. The fresh runs that follow use machines of
        // their own and do not move this one.
        const auto op = explain::back_one_operation(s);
        const auto mark = explain::back_one_mark(s);
        const auto frame = explain::back_one_frame(s);
        EXPECT_TRUE(op && mark && frame);
        run_to(*op, [&](const run::Stepper& t) {
            EXPECT_EQ(t.frame().ops.size(), 3999u);
            EXPECT_EQ(t.frame().ops.back().at, op_before.at);
            EXPECT_EQ(t.frame().ops.back().address, op_before.address);
        });
        run_to(*mark, [&](const run::Stepper& t) {
            ASSERT_TRUE(t.last_mark());
            EXPECT_EQ(t.last_mark()->id, mark_before);
            // Going back by a mark lands on the mark itself, before any operation that followed
            // it.
            EXPECT_EQ(t.frame().ops.size(), mark_before_ops);
        });
        run_to(*frame, [&](const run::Stepper& t) {
            EXPECT_EQ(t.frame().period, 4u);
            EXPECT_EQ(t.frame().ops.size(), 4000u);
            // Going back by a frame keeps the operation number: number 4000 of frame 4, at index
            // 3999.
            EXPECT_EQ(t.frame().ops.back().at, frame_four[3999].at);
        });
        return std::nullopt;
    });
    // Shows that the callback got as far as its checks; otherwise this moment would never have
    // been set.
    EXPECT_EQ(here.frame, 5u);
}

TEST(StepBack, FromAFramesFirstOperationGoesToTheLastOfTheFrameBefore) {
    run_with(pc::Timing::isa8, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
        if (s.frame().period < 5) {
            return Until::next_frame();
        }
        const auto back = explain::back_one_operation(s);
        EXPECT_TRUE(back);
        if (back) {
            EXPECT_EQ(back->moment.frame, 4u);
            // Numbering starts at 1, so the last operation's number equals the size of the
            // finished frame's log.
            EXPECT_EQ(back->moment.op, s.last_frame().ops.size());
        }
        return std::nullopt;
    });
}

TEST(ScanLine, EachStepStopsAtTheFirstOperationOfTheNextLine) {
    int steps = 0;
    run_with(pc::Timing::isa8, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
        if (s.frame().period < 4) {
            return Until::next_frame();
        }
        // The first stop comes before any step by line, so there is nothing to compare yet.
        if (steps > 0) {
            const auto& ops = s.frame().ops;
            EXPECT_GE(ops.size(), 2u);
            if (ops.size() >= 2) {
                // The last two operations lie on different lines, so no earlier operation of the
                // new line was passed over. They need not be neighbouring lines, as one operation
                // can last longer than a line.
                EXPECT_NE(ops.back().line, ops[ops.size() - 2].line) << "step " << steps;
            }
        }
        // Allows 40 steps, each checked at the stop that follows it.
        if (++steps > 40) {
            return std::nullopt;
        }
        return explain::next_scan_line(s);
    });
}

TEST(OpList, HoldsBothFramesFilteredAndFindsTheCurrentRow) {
    run_with(pc::Timing::isa8, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
        if (s.frame().period < 4) {
            return Until::next_frame();
        }
        if (s.frame().ops.size() < 100) {
            return Until::operations(100 - s.frame().ops.size());
        }
        std::array<bool, run::OP_KINDS> all;
        all.fill(true);
        const auto rows = explain::op_list(s, all);
        // The list is the whole of the last frame followed by the 100 operations so far of this
        // one.
        EXPECT_EQ(rows.size(), s.last_frame().ops.size() + 100);
        // The machine stands at its newest operation, which is the last row when nothing is
        // filtered out.
        EXPECT_EQ(explain::current_row(rows, s), rows.size() - 1);
        // The braces start every kind as hidden, and the next line turns one on. The number of
        // rows can then be checked against the totals each log keeps by kind.
        std::array<bool, run::OP_KINDS> copies{};
        copies[static_cast<int>(run::OpKind::copy_write)] = true;
        const auto shown = explain::op_list(s, copies);
        EXPECT_EQ(shown.size(), s.last_frame().by_kind[static_cast<int>(run::OpKind::copy_write)] +
                                    s.frame().by_kind[static_cast<int>(run::OpKind::copy_write)]);
        EXPECT_NE(explain::op_row_text(s, rows.back()).find("4:100"), std::string::npos);
        return std::nullopt;
    });
}

} // namespace
