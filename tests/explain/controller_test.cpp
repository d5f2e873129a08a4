// The controller both inspectors share: its command table, where its commands
// stop, the tour's place, the way to a moment, the pacing, and the plot's
// picture and hit-test against the operations they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "control/effect.hpp"
#include "explain/controller.hpp"
#include "explain/pictures.hpp"
#include "run_with.hpp"

namespace {

using explain::Command;
using run::Until;

// A fresh machine under a Controller, as an inspector runs it: each stop that
// arrive() lets through is shown to `at`, which gives the next command (or
// nothing to end).
struct Shown {
    uint64_t frame;
    size_t op;
    int tour;
    bool paused;
};
// A step back replays the run on a fresh machine up to the controller's goal, as
// the desktop inspector does.
std::vector<Shown> drive(pc::Timing timing, const explain::Goal* goal,
                         const std::function<std::optional<Command>(const run::Stepper&, explain::Controller&)>& at) {
    explain::Controller controller;
    std::optional<explain::Goal> replay;
    if (goal) {
        replay = *goal;
    }
    std::vector<Shown> shown;
    bool more = true;
    while (more) {
        more = false;
        pc::Machine machine(timing);
        if (replay) {
            controller.go_to(*std::exchange(replay, std::nullopt));
        }
        run::Stepper stepper(machine, Until::operations(1), [&](run::Stepper& s) {
            if (const auto next = controller.arrive(s)) {
                return *next;
            }
            for (;;) {
                // Shown again after a command that stays at this stop.
                shown.push_back({s.frame().period, s.frame().ops.size(), controller.tour(), controller.paused()});
                const auto command = at(s, controller);
                if (!command) {
                    s.deliver_scan_code(SPACE_SCAN_CODE);
                    return Until::end();
                }
                if (const auto next = controller.obey(*command, s)) {
                    return *next;
                }
                if ((replay = controller.take_rewind())) {
                    more = true;
                    s.deliver_scan_code(SPACE_SCAN_CODE);
                    return Until::end();
                }
            }
        });
        EXPECT_EQ(stepper.run(), 0);
    }
    return shown;
}

// The commands of a script, one after another, then the end.
std::vector<Shown> script(pc::Timing timing, std::vector<Command> commands, const explain::Goal* goal = nullptr) {
    size_t next = 0;
    return drive(timing, goal, [&](const run::Stepper&, explain::Controller&) -> std::optional<Command> {
        if (next == commands.size()) {
            return std::nullopt;
        }
        return commands[next++];
    });
}

TEST(Commands, OneRowEachWithItsOwnIdAndKeys) {
    std::set<std::string> ids;
    std::set<std::string> desktop;
    std::set<std::string> page;
    for (const explain::CommandInfo& c : explain::COMMANDS) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(ids.insert(c.id).second);
        EXPECT_EQ(explain::command_named(c.id), c.command);
        EXPECT_GT(std::string(c.description).size(), 8u);
        if (*c.desktop_key) {
            EXPECT_TRUE(desktop.insert(c.desktop_key).second);
        }
        std::string keys = c.page_keys;
        for (size_t at = 0; at < keys.size();) {
            const size_t space = std::min(keys.find(' ', at), keys.size());
            EXPECT_TRUE(page.insert(keys.substr(at, space - at)).second);
            at = space + 1;
        }
    }
    EXPECT_FALSE(explain::command_named("no-such-command"));
    EXPECT_EQ(explain::page_key_text(explain::command_info(Command::step_operation)), "F6 or O");
    EXPECT_EQ(explain::page_key_text(explain::command_info(Command::step_frame)), "F9 or F");
    EXPECT_EQ(explain::page_key_text(explain::command_info(Command::fullscreen)), "Alt+Enter");
    EXPECT_EQ(explain::desktop_key_text(explain::command_info(Command::fullscreen)), "Alt+Enter");
    EXPECT_EQ(explain::desktop_key_text(explain::command_info(Command::tour_off)), "Esc");
}

TEST(Controller, StepsStopWhereTheStepperDoesAndPause) {
    const std::vector<Shown> shown = script(pc::Timing::isa8,
                                            {Command::step_frame, Command::step_frame, Command::step_operation,
                                             Command::step_mark, Command::step_band, Command::step_frame});
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_FALSE(shown[0].paused); // the first stop, running
    EXPECT_EQ(shown[2].frame, 2u);
    EXPECT_EQ(shown[2].op, 1u); // a frame's first stop: the operation during which its retrace began
    EXPECT_EQ(shown[3].op, 2u);
    EXPECT_GE(shown[4].op, shown[3].op); // a mark stands before the operations after it
    EXPECT_GT(shown[5].op, shown[4].op);
    EXPECT_EQ(shown[6].frame, 3u);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].paused) << i;
    }
}

TEST(Controller, TheTourStandsInItsFrameGoesBothWaysAndComesRound) {
    std::vector<Command> commands = {Command::step_frame, Command::step_frame};
    for (size_t i = 0; i < explain::TOUR.size() + 1; ++i) {
        commands.push_back(Command::tour_next);
    }
    commands.push_back(Command::tour_previous);
    commands.push_back(Command::step_operation); // a step leaves the tour
    const std::vector<Shown> shown = script(pc::Timing::isa8, commands);
    ASSERT_EQ(shown.size(), commands.size() + 1);
    for (int stop = 0; stop < static_cast<int>(explain::TOUR.size()); ++stop) {
        EXPECT_EQ(shown[3 + stop].tour, stop);
        EXPECT_EQ(shown[3 + stop].frame, explain::TOUR_FRAME);
        EXPECT_EQ(shown[3 + stop].op, explain::tour_op(stop, pc::Timing::isa8));
    }
    // After the last stop the first, a turn of the figure later; the one before
    // it is the last, back in the turn before (a replay, not a turn forward).
    const uint64_t later = explain::TOUR_FRAME + explain::FIGURE_PERIOD;
    const Shown& round = shown[3 + explain::TOUR.size()];
    EXPECT_EQ(round.tour, 0);
    EXPECT_EQ(round.frame, later);
    const Shown& back = shown[4 + explain::TOUR.size()];
    EXPECT_EQ(back.tour, static_cast<int>(explain::TOUR.size()) - 1);
    EXPECT_EQ(back.frame, explain::TOUR_FRAME);
    EXPECT_EQ(back.op, explain::tour_op(static_cast<int>(explain::TOUR.size()) - 1, pc::Timing::isa8));
    EXPECT_EQ(shown.back().tour, -1);
    // From a stop in the middle of the frame, the one before it in that frame.
    const std::vector<Shown> in_frame = script(pc::Timing::isa8,
                                               {Command::step_frame, Command::tour_next, Command::tour_next,
                                                Command::tour_next, Command::tour_previous, Command::tour_previous});
    ASSERT_EQ(in_frame.size(), 7u);
    EXPECT_EQ(in_frame[5].tour, 1);
    EXPECT_EQ(in_frame[5].frame, explain::TOUR_FRAME);
    EXPECT_EQ(in_frame[5].op, explain::tour_op(1, pc::Timing::isa8));
    EXPECT_EQ(in_frame[6].tour, 0);
    EXPECT_EQ(in_frame[6].frame, explain::TOUR_FRAME);
    EXPECT_TRUE(in_frame[6].paused);
    // From the middle of a frame, the tour starts at its frame's first stop.
    const std::vector<Shown> mid = script(
        pc::Timing::vlb, {Command::step_frame, Command::step_frame, Command::step_band, Command::tour_next});
    EXPECT_EQ(mid.back().tour, 0);
    EXPECT_EQ(mid.back().frame, explain::TOUR_FRAME);
}

TEST(Controller, GoesToAMomentItsMarkAndItsTourStop) {
    explain::Goal goal;
    goal.moment = {12, 40, pc::Timing::isa16, -1};
    goal.op = true;
    std::vector<Shown> shown = script(pc::Timing::isa16, {}, &goal);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].frame, 12u);
    EXPECT_EQ(shown[0].op, 40u);
    EXPECT_TRUE(shown[0].paused);

    goal = {};
    goal.moment = {5, 0, pc::Timing::isa8, 4};
    shown = script(pc::Timing::isa8, {}, &goal);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].tour, 4);
    EXPECT_EQ(shown[0].frame, explain::TOUR_FRAME); // the tour's frame, on from frame 5

    // A link made at a mark opens at that mark, not just before it.
    goal = {};
    goal.moment = {7, 1, pc::Timing::isa8, -1};
    goal.op = true;
    goal.mark = marks::MARK_FLIP;
    std::string link;
    drive(pc::Timing::isa8, &goal, [&](const run::Stepper& s, explain::Controller& c) -> std::optional<Command> {
        link = c.link(s);
        EXPECT_TRUE(explain::at_mark(s));
        EXPECT_EQ(s.last_mark()->id, marks::MARK_FLIP);
        return std::nullopt;
    });
    EXPECT_NE(link.find("frame=7&"), std::string::npos) << link;
    EXPECT_NE(link.find("&mark=" + std::to_string(marks::MARK_FLIP)), std::string::npos) << link;
}

// The link carries the condition and the picked pixel, and the page reads the pixel back.
TEST(Controller, ALinkCarriesTheConditionAndThePixelItOpensWith) {
    std::string error;
    const auto picked = explain::parse_pixel("300,120", error);
    ASSERT_TRUE(picked) << error;
    EXPECT_EQ(explain::pixel_value(*picked), explain::pixel_value({false, 300, 120}));
    for (const char* bad : {"", "300", "300,", ",120", "320,0", "0,200", "-1,0", "1,2,3", "0x10,4", "3 ,4"}) {
        EXPECT_FALSE(explain::parse_pixel(bad, error)) << bad;
        EXPECT_NE(error.find("is not X,Y of the screen"), std::string::npos) << error;
    }
    std::string link;
    drive(pc::Timing::isa8, nullptr, [&](const run::Stepper& s, explain::Controller& c) -> std::optional<Command> {
        c.set_pixel(*picked);
        c.set_condition(*explain::parse_condition("kind:plane-write,line:300", error));
        link = c.link(s);
        return std::nullopt;
    });
    EXPECT_NE(link.find("&until=kind:plane-write,line:300"), std::string::npos) << link;
    EXPECT_NE(link.find("&pixel=300,120"), std::string::npos) << link;
}

TEST(Controller, RunsSlicesOfTheWallClockSlowedDownAsAsked) {
    const auto ticks = [](double elapsed, int slow_down) {
        pc::Ticks got = 0;
        drive(pc::Timing::isa8, nullptr, [&](const run::Stepper& s, explain::Controller& c) -> std::optional<Command> {
            if (got) {
                return std::nullopt;
            }
            c.obey(Command::slow_motion, s, slow_down);
            const Until until = c.slice(s, elapsed);
            EXPECT_EQ(until.kind, Until::Kind::time);
            got = until.at - s.machine().now();
            return std::nullopt;
        });
        return static_cast<double>(got) / pc::TICKS_PER_US;
    };
    EXPECT_NEAR(ticks(0.010, 1), 10'000, 1);
    EXPECT_NEAR(ticks(0.010, 10), 1'000, 1);
    EXPECT_NEAR(ticks(5.0, 1), explain::Controller::MAX_SLICE_S * 1e6, 1); // a stall: no more than the cap
    EXPECT_NEAR(ticks(-1, 1), explain::Controller::FIRST_SLICE_S * 1e6, 1);
    EXPECT_GE(ticks(0, 1000), 1.0 / pc::TICKS_PER_US); // always some time
}

// Row 0 of the plot is the retrace; each operation drawn is the one found under
// each dot it covers, and a VL-bus frame's work stands in rows from the top, in one piece.
TEST(Plot, RowsFromTheRetraceAndTheOperationUnderEachOfItsDots) {
    EXPECT_EQ(explain::plot_row(pc::RETRACE_FIRST_LINE), 0);
    EXPECT_EQ(explain::plot_row(0), pc::LINES_PER_FRAME - pc::RETRACE_FIRST_LINE);
    for (pc::Timing timing : {pc::Timing::isa8, pc::Timing::vlb}) {
        SCOPED_TRACE(pc::timing_name(timing));
        drive(timing, nullptr, [&](const run::Stepper& s, explain::Controller& c) -> std::optional<Command> {
            if (s.frame().period < 40) {
                return Command::step_frame;
            }
            const run::FrameLog& log = s.last_frame();
            const pc::TimingPreset cost = pc::timing_preset(timing);
            const explain::KindFilter all = [] {
                explain::KindFilter f{};
                f.fill(true);
                return f;
            }();
            std::vector<uint32_t> pixels(static_cast<size_t>(explain::PLOT_WIDTH) * explain::PLOT_HEIGHT);
            explain::plot_pixels(log, nullptr, cost, all, explain::PlotView{}, pixels.data());
            int last_row = 0;
            for (size_t i = 1; i < log.ops.size(); i += 97) {
                const pc::BusOperation& op = log.ops[i];
                const int row = explain::plot_row(op.line);
                EXPECT_GE(row, last_row) << i; // the period reads top to bottom
                last_row = row;
                const int dots = explain::dots_of(op, cost);
                for (int dot = std::max(0, op.dot - dots + 1); dot <= op.dot; ++dot) {
                    const auto under = explain::op_under(log, nullptr, cost, all, explain::PlotView{}, row, dot);
                    EXPECT_TRUE(under && under->index == i) << i << " dot " << dot;
                    EXPECT_EQ(pixels[static_cast<size_t>(row) * explain::PLOT_WIDTH + dot],
                              run::op_kind_colour(run::op_kind(op)));
                }
            }
            // The controller's picture of the whole previous frame is this one,
            // less the kinds it hides.
            c.obey(Command::previous_frame, s, 1);
            std::vector<uint32_t> shown(pixels.size());
            c.plot_picture(s, shown.data());
            explain::plot_pixels(log, nullptr, cost, explain::default_filter(), explain::PlotView{}, pixels.data());
            EXPECT_EQ(shown, pixels);
            return std::nullopt;
        });
    }
}

// A faint operation across the start of the horizontal blanking takes the
// blanking's shade in exactly the picture columns whose centre lies on a
// blanked dot, however the view cuts the dots; on a blanked or retrace line it
// takes that line's shade throughout.
TEST(Plot, AnOperationAcrossTheBlankingIsShadedColumnByColumn) {
    const pc::TimingPreset cost = pc::timing_preset(pc::Timing::isa8);
    explain::KindFilter all{};
    all.fill(true);
    const run::FrameLog now; // nothing yet: the period before shows whole
    std::vector<uint32_t> pixels(static_cast<size_t>(explain::PLOT_WIDTH) * explain::PLOT_HEIGHT);
    // Across: from dot `left` over `dots`; down: the whole period, or some
    // rows about the operation's own.
    const std::pair<double, double> cuts[] = {
        {0, explain::PLOT_WIDTH}, {600.3, 81.7}, {630, 20.5}, {639.9, 8}, {0, 640.5}, {612.25, 37.125}};
    for (const int line : {100, 405, pc::RETRACE_FIRST_LINE}) {
        run::FrameLog before;
        pc::BusOperation op{pc::BusKind::memory_write};
        op.at = 1000;
        op.line = line;
        op.dot = 655;
        before.ops.push_back(op);
        const int dots = explain::dots_of(op, cost);
        ASSERT_GT(op.dot - dots + 1, 600);
        ASSERT_LT(op.dot - dots + 1, pc::DISPLAYED_DOTS);
        const uint32_t rgb = run::op_kind_colour(run::op_kind(op));
        const uint32_t shown = explain::faint(rgb, explain::plot_background(0, 0));
        const uint32_t blank = explain::faint(rgb, explain::plot_background(line, pc::DISPLAYED_DOTS));
        const double row = explain::plot_row(line);
        for (const auto& [left, across] : cuts) {
            for (const bool close : {false, true}) {
                const explain::PlotView view = close ? explain::PlotView{left, across, std::max(0.0, row - 4.5), 12.3}
                                                     : explain::PlotView{left, across, 0, explain::PLOT_HEIGHT};
                SCOPED_TRACE(testing::Message()
                             << "line " << line << ", view from dot " << view.left << " over " << view.dots);
                explain::plot_pixels(now, &before, cost, all, view, pixels.data());
                const double x_scale = explain::PLOT_WIDTH / view.dots;
                int drawn = 0;
                int blanked = 0;
                for (int y = 0; y < explain::PLOT_HEIGHT; ++y) {
                    for (int x = 0; x < explain::PLOT_WIDTH; ++x) {
                        const uint32_t p = pixels[static_cast<size_t>(y) * explain::PLOT_WIDTH + x];
                        if (p != shown && p != blank) {
                            continue; // the shading
                        }
                        ++drawn;
                        const bool in_blanking = line >= pc::DISPLAYED_LINES ||
                                                 view.left + (x + 0.5) / x_scale >= pc::DISPLAYED_DOTS;
                        blanked += in_blanking;
                        ASSERT_EQ(p, in_blanking ? blank : shown) << "column " << x << ", row " << y;
                    }
                }
                EXPECT_GT(drawn, 0);
                if (line < pc::DISPLAYED_LINES && view.left < pc::DISPLAYED_DOTS - 1 &&
                    view.left + view.dots > pc::DISPLAYED_DOTS + 1) {
                    EXPECT_GT(blanked, 0);
                    EXPECT_LT(blanked, drawn);
                }
            }
        }
    }
}

TEST(Zoom, StaysInsideAndKeepsThePointUnderThePointer) {
    double start = 0;
    double span = 449;
    explain::zoom_and_pan(start, span, 449, 0.5, 1, 0, 2);
    EXPECT_NEAR(span, 449 * 0.8, 1e-9);
    EXPECT_NEAR(start + 0.5 * span, 224.5, 1e-9);
    explain::zoom_and_pan(start, span, 449, 0.5, 0, -10, 2); // dragged far: held at the end
    EXPECT_NEAR(start + span, 449, 1e-9);
    explain::zoom_and_pan(start, span, 449, 0, 100, 0, 2);
    EXPECT_EQ(span, 2);
    explain::zoom_and_pan(start, span, 449, 0, -100, 0, 2);
    EXPECT_EQ(span, 449);
    EXPECT_EQ(start, 0);
}

// The picture kept from one stop to the next is the whole one drawn afresh at
// every stop, whatever the steps between (one operation to most of a frame,
// across periods, zoomed, with and without the period before); it draws again
// only the rows it says, after a step of one operation mostly a row or two.
TEST(Plot, KeptPictureIsTheWholeOneAndDrawsOnlyTheRowsOfWhatIsNew) {
    for (pc::Timing timing : {pc::Timing::isa8, pc::Timing::vlb}) {
        SCOPED_TRACE(pc::timing_name(timing));
        const pc::TimingPreset cost = pc::timing_preset(timing);
        const explain::KindFilter shown = explain::default_filter();
        explain::PlotPicture kept;
        std::vector<uint32_t> fresh(static_cast<size_t>(explain::PLOT_WIDTH) * explain::PLOT_HEIGHT);
        const size_t steps[] = {1, 1, 3, 17, 250, 1, 4000, 9000, 1};
        size_t stop = 0;
        std::vector<int> single_steps; // rows drawn again
        std::tuple<uint64_t, bool, bool> last;
        run_with(timing, Until::operations(1), [&](run::Stepper& s) -> std::optional<Until> {
            ++stop;
            const bool zoomed = stop % 60 > 40;
            const explain::PlotView view = zoomed ? explain::PlotView{100, 300.5, 30.25, 120} : explain::PlotView{};
            const run::FrameLog* before = stop % 50 < 45 ? &s.last_frame() : nullptr;
            const std::vector<uint32_t> was = kept.pixels();
            const explain::PlotPicture::Rows rows = kept.update(s.frame(), before, cost, shown, view);
            explain::plot_pixels(s.frame(), before, cost, shown, view, fresh.data());
            size_t differ = 0;
            size_t outside = 0;
            for (size_t i = 0; i < fresh.size(); ++i) {
                differ += kept.pixels()[i] != fresh[i];
                const int y = static_cast<int>(i / explain::PLOT_WIDTH);
                outside += !was.empty() && (y < rows.first || y >= rows.end) && was[i] != fresh[i];
            }
            EXPECT_EQ(differ, 0u) << "stop " << stop << ", frame " << s.frame().period;
            EXPECT_EQ(outside, 0u) << "stop " << stop << ": changed outside rows " << rows.first << "-" << rows.end;
            const size_t step = steps[stop % std::size(steps)];
            // One operation on in the same period, the same view and the period before still shown.
            const auto same = std::make_tuple(s.frame().period, zoomed, before != nullptr);
            if (stop > 1 && steps[(stop - 1) % std::size(steps)] == 1 && same == last) {
                single_steps.push_back(rows.end - rows.first);
            }
            last = same;
            if (differ || s.frame().period > 12) {
                return std::nullopt;
            }
            return Until::operations(step);
        });
        EXPECT_GT(stop, 100u);
        // Mostly a row or two; more where time passed with no operation (the faint ones hidden meanwhile).
        ASSERT_GT(single_steps.size(), 10u);
        std::sort(single_steps.begin(), single_steps.end());
        EXPECT_LE(single_steps[single_steps.size() / 2], 2);
    }
}

} // namespace
