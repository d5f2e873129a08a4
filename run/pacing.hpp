// Pacing the emulated clock against the wall clock, for the front ends that show
// the effect as it runs. The emulation is far faster than the PC it models, so a
// front end sleeps until each finished frame is due and then shows it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "pc/machine.hpp"

namespace run {

// ---- pacing.cpp -------------------------------------------------------------------

using WallClock = std::chrono::steady_clock;
using WallTime = WallClock::time_point;
using WallDuration = std::chrono::nanoseconds;

// Where pacing reads the time and how it waits: the system's monotonic clock, or
// a fake one in tests.
struct Clock {
    std::function<WallTime()> now;
    std::function<void(WallTime)> sleep_until;
};

Clock system_clock();

// Emulated ticks as wall time, exactly: 100 700 ticks a microsecond, so 1007
// ticks are 10 ns.
constexpr WallDuration wall_duration(pc::Ticks ticks) {
    return WallDuration{ticks / 1007 * 10 + ticks % 1007 * 10 / 1007};
}
static_assert(pc::TICKS_PER_US == 100'700);
static_assert(wall_duration(pc::TICKS_PER_FRAME) == WallDuration{14'268'123}); // 1 / 70.086 Hz

// Shows emulated time at the same pace as wall time. Each frame's wall time is
// worked out afresh from one origin, start + (t - t0), so that rounding in sleeps
// never adds up: after an hour the picture is as close to the wall clock as after
// a second.
class FramePacer {
public:
    // Behind by this much, the host has stopped us (a suspended process, a window
    // being dragged): start afresh from now rather than race to catch up.
    static constexpr WallDuration RESYNC_AFTER = std::chrono::seconds(1);

    explicit FramePacer(Clock clock);

    // A frame has finished at emulated time `emulated`. Sleeps until its wall
    // time and returns true: show it. Returns false without sleeping when the
    // frame is stale, because the next frame is already due: skip it, and the
    // newest finished frame is shown instead.
    bool wait_for(pc::Ticks emulated);

    // Forgets the origin: the next frame is shown at once and pacing goes on from
    // there (after the terminal was resized, or the program resumed).
    void restart() { origin_.reset(); }

private:
    struct Origin {
        pc::Ticks emulated;
        WallTime wall;
    };
    Clock clock_;
    std::optional<Origin> origin_;
};

// With --sync display each display refresh takes one emulated frame and vsync
// paces the presents. Where a display has no real vsync (a virtual X server, some
// drivers) presents return at once; this keeps them at most about one refresh
// apart so that the emulation does not spin.
class RefreshLimiter {
public:
    RefreshLimiter(Clock clock, double refresh_hz);

    // Waits until nine tenths of a refresh period have passed since the last
    // call returned. With a working vsync the present itself has already waited
    // longer, and this returns at once.
    void wait();

private:
    Clock clock_;
    WallDuration interval_;
    std::optional<WallTime> last_;
};

} // namespace run
