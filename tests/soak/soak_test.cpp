// A long run of the effect on the emulated PC. The phase walks the 2048-byte
// position table 12 bytes a frame, so it comes back to where it was every 512
// frames, and with it the pages (512 is even): frame n + 512 must then be frame
// n again, bit for bit, at the same cost in bus operations. Anything that drifts
// (a register left in another state, memory written outside a page, the beam
// slipping against the clock, state growing from frame to frame) breaks the
// repeat.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "control/effect.hpp"
#include "pc/machine.hpp"
#include "run/session.hpp"

namespace {

constexpr uint64_t SOAK_FRAMES = 2048;
constexpr uint64_t CYCLE = 512; // frames until the phase and the pages repeat
constexpr uint64_t SETTLED = 4; // from here on every frame shows a composed page

constexpr uint32_t widened(uint32_t level) { return (level << 2) | (level >> 4); }
constexpr uint32_t BUSY_LEVEL = widened(BUSY_GREY); // colour 0 while a frame is drawn

// Colour 0 on its way between black and the busy grey: the DAC takes red, green
// and blue one write at a time, and a row may start between two of them.
constexpr bool colour_0_between(uint32_t pixel) {
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (pixel >> shift) & 0xFF;
        if (c != 0 && c != BUSY_LEVEL) {
            return false;
        }
    }
    return pixel >> 24 == 0;
}

// A frame stored as one byte a pixel against the colours seen in the run: the
// run shows a handful of greys, so 512 frames fit in 32 MiB and compare exactly.
using StoredFrame = std::array<uint8_t, pc::FRAME_WIDTH * pc::FRAME_HEIGHT>;

// How frame n differs from frame n - 512.
struct Difference {
    uint64_t frame = 0;
    int rows = 0;               // rows with any pixel different
    bool only_busy_edge = true; // and each such pixel colour 0, black or grey or between
    bool same_work = true;      // the same display-memory reads and writes and port writes
    int64_t status_reads = 0;   // polls of Input Status #1, this frame less that one
    pc::Ticks busy_ticks = 0;   // time to the first poll, likewise
};

struct SoakRun {
    uint64_t frames = 0;   // frames delivered
    uint64_t compared = 0; // frames compared with the one 512 before
    uint64_t moved = 0;    // frames unlike the one before: the figure moves
    std::vector<Difference> differences;
    size_t colours = 0;
    bool colours_overflowed = false;
    int exit_code = -1;
};

class Soak : public testing::Test {
protected:
    static SoakRun soak(pc::Timing timing) {
        SoakRun run;
        auto machine = std::make_unique<pc::Machine>(timing);
        std::map<uint32_t, uint8_t> colour_ids;
        std::vector<uint32_t> colours;
        std::vector<StoredFrame> ring(CYCLE);
        std::vector<pc::FrameCounters> ring_counters(CYCLE);
        StoredFrame stored;

        machine->set_frame_hook([&](const pc::Frame& frame) {
            const uint64_t n = frame.number;
            ++run.frames;
            if (n == SOAK_FRAMES) {
                machine->deliver_scan_code(SPACE_SCAN_CODE);
            }
            if (n < SETTLED || n > SOAK_FRAMES) {
                return;
            }
            for (size_t i = 0; i < frame.pixels.size(); ++i) {
                const auto [at, added] = colour_ids.try_emplace(frame.pixels[i], colours.size());
                if (added) {
                    run.colours_overflowed |= colours.size() == 256;
                    colours.push_back(frame.pixels[i]);
                }
                stored[i] = at->second;
            }
            const pc::FrameCounters& counters = machine->last_frame_counters();
            const size_t slot = n % CYCLE;
            if (n > SETTLED && stored != ring[(n - 1) % CYCLE]) {
                ++run.moved;
            }
            if (n >= SETTLED + CYCLE) {
                ++run.compared;
                Difference d = compare(n, stored, ring[slot], colours, counters, ring_counters[slot]);
                if (d.rows || !d.same_work || d.status_reads || d.busy_ticks) {
                    run.differences.push_back(d);
                }
            }
            ring[slot] = stored;
            ring_counters[slot] = counters;
        });

        run.exit_code = run::run_to_exit(*machine);
        run.colours = colours.size();
        return run;
    }

    static Difference compare(uint64_t n, const StoredFrame& now, const StoredFrame& before,
                              const std::vector<uint32_t>& colours, const pc::FrameCounters& c,
                              const pc::FrameCounters& b) {
        Difference d;
        d.frame = n;
        for (int row = 0; row < pc::FRAME_HEIGHT; ++row) {
            bool differs = false;
            for (int x = 0; x < pc::FRAME_WIDTH; ++x) {
                const size_t i = static_cast<size_t>(row) * pc::FRAME_WIDTH + x;
                if (now[i] == before[i]) {
                    continue;
                }
                differs = true;
                const uint32_t p = colours[now[i]];
                const uint32_t q = colours[before[i]];
                d.only_busy_edge &= colour_0_between(p) && colour_0_between(q);
            }
            d.rows += differs;
        }
        d.same_work = c.memory_reads == b.memory_reads && c.memory_writes == b.memory_writes &&
                      c.port_writes == b.port_writes && c.port_reads - c.status_reads == b.port_reads - b.status_reads;
        d.status_reads = static_cast<int64_t>(c.status_reads) - static_cast<int64_t>(b.status_reads);
        d.busy_ticks = c.busy_ticks - b.busy_ticks;
        return d;
    }

    static void expect_ran_the_whole_soak(const SoakRun& run) {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_GE(run.frames, SOAK_FRAMES);
        ASSERT_FALSE(run.colours_overflowed) << "over 256 colours: frames were not stored exactly";
        EXPECT_EQ(run.compared, SOAK_FRAMES - SETTLED - CYCLE + 1);
        // A still picture would repeat too: the figure must move in every frame.
        EXPECT_EQ(run.moved, SOAK_FRAMES - SETTLED);
        EXPECT_GT(run.colours, 2u);
    }
};

// Under instant timing only the beam moves the clock, so every frame loop starts
// at the same moment of its frame: the repeat is exact in every respect.
TEST_F(Soak, InstantRepeatsEvery512FramesBitForBitWithTheSameCounters) {
    const SoakRun run = soak(pc::Timing::instant);
    expect_ran_the_whole_soak(run);
    for (const Difference& d : run.differences) {
        ADD_FAILURE() << "frame " << d.frame << ": " << d.rows << " rows differ, " << (d.same_work ? "same" : "other")
                      << " operations, status reads " << d.status_reads << ", busy ticks " << d.busy_ticks;
        break;
    }
    EXPECT_TRUE(run.differences.empty()) << run.differences.size() << " frames differ";
}

// On the 8-bit bus every operation takes 1 us, and a frame (14268.57 us) is not a
// whole number of them: the moment the wait for retrace sees the retrace slips
// by 12400 ticks against the beam each frame and comes round only every 1007
// frames. The figure and the work that draws it repeat exactly every 512 frames;
// the wait may take one poll more or less, and the grey band of the frame-time
// indicator may end one row later or earlier, as on a real card whose bus clock
// is not locked to its dot clock.
TEST_F(Soak, Isa8RepeatsEvery512FramesUpToOnePollOfBusDrift) {
    const SoakRun run = soak(pc::Timing::isa8);
    expect_ran_the_whole_soak(run);
    const pc::Ticks poll = pc::timing_preset(pc::Timing::isa8).port_access;
    size_t edge_moved = 0;
    for (const Difference& d : run.differences) {
        EXPECT_TRUE(d.same_work) << "frame " << d.frame << " drew with other operations";
        EXPECT_LE(d.status_reads * d.status_reads, 1) << "frame " << d.frame;
        EXPECT_LT(d.busy_ticks < 0 ? -d.busy_ticks : d.busy_ticks, poll) << "frame " << d.frame;
        EXPECT_LE(d.rows, 1) << "frame " << d.frame;
        EXPECT_TRUE(d.only_busy_edge) << "frame " << d.frame << " differs outside the grey band";
        edge_moved += d.rows;
    }
    // The drift is rare: the band's edge moves in a handful of frames, not in most.
    EXPECT_LT(edge_moved, run.compared / 100);
}

} // namespace
