// Frame pacing against the wall clock: absolute due times, stale frames skipped.
#include "run/pacing.hpp"

#include <thread>

namespace run {

Clock system_clock() {
    return {
        [] { return WallClock::now(); },
        [](WallTime when) { std::this_thread::sleep_until(when); },
    };
}

FramePacer::FramePacer(Clock clock) : clock_(std::move(clock)) {}

bool FramePacer::wait_for(pc::Ticks emulated) {
    const WallTime now = clock_.now();
    if (!origin_ || emulated < origin_->emulated) {
        origin_ = Origin{emulated, now};
        return true;
    }
    const WallTime due = origin_->wall + wall_duration(emulated - origin_->emulated);
    if (now < due) {
        clock_.sleep_until(due);
        return true;
    }
    const WallDuration late = now - due;
    if (late > RESYNC_AFTER) {
        origin_ = Origin{emulated, now};
        return true;
    }
    // A little late (a slow present, a busy host) is shown at once; a whole
    // frame late means a newer frame is due already.
    return late < wall_duration(pc::TICKS_PER_FRAME);
}

RefreshLimiter::RefreshLimiter(Clock clock, double refresh_hz)
    : clock_(std::move(clock)),
      // A display that does not say its rate is most likely a 60 Hz one.
      interval_(std::chrono::duration_cast<WallDuration>(
          std::chrono::duration<double>(0.9 / (refresh_hz > 0 ? refresh_hz : 60.0)))) {}

void RefreshLimiter::wait() {
    if (last_) {
        const WallTime earliest = *last_ + interval_;
        if (clock_.now() < earliest) {
            clock_.sleep_until(earliest);
        }
    }
    last_ = clock_.now();
}

} // namespace run
