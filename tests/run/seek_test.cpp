// Going straight to a frame: a run of at most one period, with the wait's
// phase moved on, shows exactly the frame a run through every frame shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.hpp"
#include "run/host_keyboard.hpp"
#include "run/seek.hpp"
#include "run/session.hpp"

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

} // namespace
