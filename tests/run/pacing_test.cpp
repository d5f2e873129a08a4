// Pacing against a fake wall clock: frames shown on an absolute schedule, stale
// ones skipped, a stopped host picked up again without a race.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "run/pacing.hpp"

namespace {

using namespace std::chrono_literals;
using run::WallDuration;
using run::WallTime;

// Time moves only when someone sleeps or a test says so. A sleep may wake late
// by `oversleep`, as a real one does.
struct FakeClock {
    WallTime now = WallTime{} + 1h;
    WallDuration oversleep{0};
    run::Clock clock() {
        return {[this] { return now; },
                [this](WallTime when) {
                    if (when > now) {
                        now = when + oversleep;
                    }
                }};
    }
};

constexpr pc::Ticks FRAME = pc::TICKS_PER_FRAME;
const WallDuration PERIOD = run::wall_duration(FRAME);

// The wall time of frame n if shown exactly at 70.086 Hz, without rounding.
double ideal_seconds(int64_t n) { return static_cast<double>(n) / pc::FRAME_RATE_HZ; }
double seconds(WallDuration d) { return std::chrono::duration<double>(d).count(); }

TEST(FramePacer, TenMinutesOfFramesDoNotDriftFromTheWallClock) {
    // Sleeps that wake up to 2 ms late and frames that take up to 9 ms to draw:
    // pacing by "sleep one period after the last frame" would be minutes off by
    // now; the absolute schedule keeps every frame within one oversleep.
    FakeClock fake;
    fake.oversleep = 2ms;
    run::FramePacer pacer(fake.clock());
    const WallTime start = fake.now;
    const int64_t frames = static_cast<int64_t>(600 * pc::FRAME_RATE_HZ);
    uint32_t noise = 12345;
    int64_t shown = 0;
    double worst = 0;
    for (int64_t n = 0; n <= frames; ++n) {
        ASSERT_TRUE(pacer.wait_for(n * FRAME)) << "frame " << n;
        ++shown;
        worst = std::max(worst, std::abs(seconds(fake.now - start) - ideal_seconds(n)));
        noise = noise * 1103515245 + 12345;
        fake.now += std::chrono::microseconds(noise % 9000); // drawing and presenting
    }
    EXPECT_EQ(shown, frames + 1);
    EXPECT_LE(worst, 0.0020001);
}

TEST(FramePacer, ScheduleIsExactToTheNanosecond) {
    FakeClock fake;
    run::FramePacer pacer(fake.clock());
    const WallTime start = fake.now;
    pacer.wait_for(5 * FRAME); // the origin need not be frame 0
    for (int64_t n : {6, 7, 70, 70086, 4'205'160}) {
        pacer.wait_for(n * FRAME);
        EXPECT_EQ(fake.now - start, run::wall_duration((n - 5) * FRAME)) << n;
        EXPECT_NEAR(seconds(fake.now - start), ideal_seconds(n - 5), 1e-9) << n;
    }
}

TEST(FramePacer, AHostTooSlowForEveryFrameSkipsStaleOnesAndStaysOnTime) {
    // Presenting takes 20 ms, longer than a frame: about 50 frames a second are
    // shown, each no more than one frame late, and the others are skipped
    // without a sleep, so that emulated time keeps up with the wall.
    FakeClock fake;
    run::FramePacer pacer(fake.clock());
    const WallTime start = fake.now;
    int shown = 0;
    const int frames = 7009; // 100 s
    for (int n = 0; n < frames; ++n) {
        const WallTime before = fake.now;
        const bool show = pacer.wait_for(int64_t{n} * FRAME);
        const WallDuration due = run::wall_duration(int64_t{n} * FRAME);
        if (show) {
            ++shown;
            EXPECT_GE(fake.now - start, due) << "frame " << n << " shown early";
            EXPECT_LT(fake.now - start, due + PERIOD) << "frame " << n << " shown stale";
            fake.now += 20ms;
        } else {
            EXPECT_EQ(fake.now, before) << "a skipped frame must not sleep";
        }
    }
    EXPECT_NEAR(shown, 100 * 50, 60);
    EXPECT_NEAR(seconds(fake.now - start), 100.0, 0.05);
}

TEST(FramePacer, ABriefStallIsMadeUpBySkippingFrames) {
    FakeClock fake;
    run::FramePacer pacer(fake.clock());
    const WallTime start = fake.now;
    int n = 0;
    for (; n < 100; ++n) {
        ASSERT_TRUE(pacer.wait_for(int64_t{n} * FRAME));
    }
    fake.now += 500ms; // the window was being dragged
    int skipped = 0;
    for (; n < 200; ++n) {
        if (!pacer.wait_for(int64_t{n} * FRAME)) {
            ++skipped;
        } else if (skipped > 0) {
            break;
        }
    }
    // Frames 100 to 133 are a whole frame or more late; 134 is 0.6 ms late and shown.
    EXPECT_EQ(skipped, 34);
    // Back on the original schedule, not a new one.
    for (int m = n + 1; m < n + 10; ++m) {
        ASSERT_TRUE(pacer.wait_for(int64_t{m} * FRAME));
        EXPECT_EQ(fake.now - start, run::wall_duration(int64_t{m} * FRAME));
    }
}

TEST(FramePacer, AStoppedHostStartsAfreshInsteadOfRacing) {
    FakeClock fake;
    run::FramePacer pacer(fake.clock());
    for (int n = 0; n < 10; ++n) {
        pacer.wait_for(int64_t{n} * FRAME);
    }
    fake.now += 30s; // suspended, then continued
    const WallTime resumed = fake.now;
    EXPECT_TRUE(pacer.wait_for(10 * FRAME));
    EXPECT_EQ(fake.now, resumed);
    EXPECT_TRUE(pacer.wait_for(11 * FRAME));
    EXPECT_EQ(fake.now, resumed + PERIOD);
}

TEST(FramePacer, RestartAndANewMachineTakeANewOrigin) {
    FakeClock fake;
    run::FramePacer pacer(fake.clock());
    pacer.wait_for(1000 * FRAME);
    fake.now += 1ms;
    WallTime t = fake.now;
    EXPECT_TRUE(pacer.wait_for(3 * FRAME)); // emulated time went back: a new run
    EXPECT_EQ(fake.now, t);
    pacer.restart();
    fake.now += 5ms;
    t = fake.now;
    EXPECT_TRUE(pacer.wait_for(4 * FRAME)); // would be 5 ms late, but is the new origin
    EXPECT_EQ(fake.now, t);
}

TEST(RefreshLimiter, SpacesInstantPresentsAndLeavesVsyncedOnesAlone) {
    FakeClock fake;
    run::RefreshLimiter limiter(fake.clock(), 60.0);
    const WallDuration interval = std::chrono::duration_cast<WallDuration>(std::chrono::duration<double>(0.9 / 60));
    limiter.wait();
    WallTime last = fake.now;
    for (int i = 0; i < 10; ++i) { // presents that return at once
        limiter.wait();
        EXPECT_EQ(fake.now - last, interval);
        last = fake.now;
    }
    for (int i = 0; i < 10; ++i) { // presents that wait for the refresh themselves
        fake.now += std::chrono::microseconds(16'667);
        const WallTime before = fake.now;
        limiter.wait();
        EXPECT_EQ(fake.now, before);
    }
}

} // namespace
