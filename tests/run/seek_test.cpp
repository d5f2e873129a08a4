// Going straight to a frame: a run of at most one period, with the wait's
// phase moved on, shows exactly the frame a run through every frame shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.hpp"
#include "run/host_keyboard.hpp"
#include "run/seek.hpp"
#include "run/session.hpp"
#include "run/stepper.hpp"

namespace {

size_t fingerprint(const pc::Frame& frame) {
    return std::hash<std::string_view>{}(
        {reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size() * sizeof(frame.pixels[0])});
}

// Runs a fresh machine to frame `last`; each() sees every frame, and idle ticks
// pass in frame 1's hook.
void run_to(pc::Timing timing, uint64_t last, pc::Ticks idle, const std::function<void(const pc::Frame&)>& each) {
    auto machine = std::make_unique<pc::Machine>(timing);
    run::HostKeyboard keys(*machine);
    machine->set_frame_hook([&](const pc::Frame& frame) {
        if (frame.number == 1) {
            machine->idle(idle);
        }
        if (frame.number <= last) {
            each(frame);
        }
        if (frame.number >= last) {
            keys.request_end();
        }
        keys.deliver(frame.number);
    });
    run::run_to_exit(*machine);
}

// Every frame that its frame of the first period does not equal (at isa8 the
// first is 1081, at vlb 8732; none at isa16 and instant in the first 400000),
// and a few that it does, reached by the shortcut, against the run through
// every frame.
TEST(Seek, TheShortcutShowsExactlyTheFrameARunThroughEveryFrameShows) {
    for (const pc::Timing timing : {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant}) {
        SCOPED_TRACE(pc::timing_name(timing));
        const uint64_t last = timing == pc::Timing::isa8 || timing == pc::Timing::vlb ? 9100 : 2100;
        std::vector<size_t> straight(last + 1);
        run_to(timing, last, 0, [&](const pc::Frame& frame) { straight[frame.number] = fingerprint(frame); });
        std::vector<uint64_t> targets{1, 2, 513, 514, 515, 1025, 2049, last};
        size_t period_alone_wrong = 0;
        for (uint64_t n = run::FIRST_PERIOD_FRAME + run::PERIOD_FRAMES; n <= last; ++n) {
            if (straight[n] != straight[run::same_frame_in_first_period(n)] && ++period_alone_wrong <= 12) {
                targets.push_back(n);
            }
        }
        if (timing == pc::Timing::isa8) {
            EXPECT_GT(period_alone_wrong, 12u) << "the shortcut's idle is no longer tested";
        }
        for (const uint64_t n : targets) {
            uint64_t measured = 0;
            const run::FrameShortcut shortcut = run::shortcut_to_frame(n, timing, [&](uint64_t) { ++measured; });
            EXPECT_EQ(shortcut.frame, run::same_frame_in_first_period(n)) << "frame " << n;
            EXPECT_LE(measured, n <= 513 ? 0u : 514u) << "frame " << n;
            size_t shown = 0;
            run_to(timing, shortcut.frame, shortcut.idle, [&](const pc::Frame& frame) { shown = fingerprint(frame); });
            EXPECT_EQ(shown, straight[n])
                << "frame " << n << " through frame " << shortcut.frame << " and " << shortcut.idle << " ticks of idle";
        }
    }
}

std::string fmt_op(const pc::BusOperation& op, pc::Ticks start) {
    return " " + std::to_string(static_cast<int>(op.kind)) + "," + std::to_string(op.word) + "," +
           std::to_string(op.planes) + "," + std::to_string(op.write_mode) + "," + std::to_string(op.address) + "," +
           std::to_string(op.value) + "," + std::to_string(op.bit_mask) + "," + std::to_string(op.function) + "," +
           std::to_string(op.latches) + "@" + std::to_string(op.at - start) + "," + std::to_string(op.line) + "," +
           std::to_string(op.dot);
}

// A frame period's record as an inspector shows it: every operation and mark,
// with its time since the period's start (the shortcut's run is at an earlier
// tick since power-on).
std::string record_of(const run::FrameLog& log) {
    std::string text = std::to_string(log.period) + ":";
    for (const pc::BusOperation& op : log.ops) {
        text += fmt_op(op, log.start);
    }
    for (size_t i = 0; i < log.marks.size(); ++i) {
        const pc::Mark& m = log.marks[i];
        text += " m" + std::to_string(m.id) + "," + std::to_string(m.a) + "," + std::to_string(m.b) + "@" +
                std::to_string(m.at - log.start) + "," + std::to_string(log.mark_ops[i]);
    }
    if (log.open_mark) {
        text += " open" + std::to_string(log.open_mark->id);
    }
    return text;
}

// What the inspector shows at a frame's first stop: the frame and the one
// before, whole, and the operations since the start.
struct AtFrame {
    std::string before;
    std::string now;
    uint64_t operations = 0;
};

// Runs a stepper to the first operation of each frame up to `last`, recording
// those in `wanted`; through the shortcut to the first of them when told.
std::map<uint64_t, AtFrame> step_through(pc::Timing timing, const std::vector<uint64_t>& wanted, bool shortcut) {
    auto machine = std::make_unique<pc::Machine>(timing);
    run::HostKeyboard keys(*machine);
    std::map<uint64_t, AtFrame> seen;
    const uint64_t last = *std::max_element(wanted.begin(), wanted.end());
    run::Stepper stepper(*machine, run::Until::next_frame(), [&](run::Stepper& s) {
        const uint64_t frame = s.frame().period;
        if (std::find(wanted.begin(), wanted.end(), frame) != wanted.end()) {
            seen[frame] = {record_of(s.last_frame()), record_of(s.frame()), s.operations()};
        }
        if (frame >= last) {
            keys.request_end();
            return run::Until::end();
        }
        return run::Until::next_frame();
    });
    machine->set_frame_hook([&](const pc::Frame& frame) { keys.deliver(frame.number); });
    if (shortcut) {
        run::take_shortcut_to_frame(stepper, *std::min_element(wanted.begin(), wanted.end()));
    }
    stepper.run();
    return seen;
}

// An inspector on the shortcut sees, at frame n and the frame before, every
// operation with its beam position, every mark, and the count since the
// start, as a stepper that ran through every frame does: just before the
// shortcut's earliest frame and at it (whose frame before is the first it runs
// at the moved-on phase), at isa8's 1081, which the period alone does not show
// right, and three periods on.
TEST(Seek, AStepperOnTheShortcutSeesWhatARunThroughEveryFrameSees) {
    const std::vector<uint64_t> targets{515, 516, 1081, 1600};
    std::vector<uint64_t> wanted;
    for (const uint64_t n : targets) {
        wanted.insert(wanted.end(), {n, n + 1});
    }
    for (const pc::Timing timing : {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant}) {
        SCOPED_TRACE(pc::timing_name(timing));
        const std::map<uint64_t, AtFrame> straight = step_through(timing, wanted, false);
        for (const uint64_t n : targets) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const std::map<uint64_t, AtFrame> reached = step_through(timing, {n, n + 1}, true);
            for (const uint64_t f : {n, n + 1}) {
                ASSERT_EQ(reached.count(f), 1u) << "frame " << f;
                EXPECT_EQ(reached.at(f).operations, straight.at(f).operations) << "frame " << f;
                EXPECT_TRUE(reached.at(f).before == straight.at(f).before) << "the frame before " << f;
                EXPECT_TRUE(reached.at(f).now == straight.at(f).now) << "frame " << f;
            }
        }
    }
}

} // namespace
