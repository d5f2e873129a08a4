// Going straight to a frame of a keyless run: the period of the figure's motion,
// and how a run of at most one period shows any later frame exactly.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/machine.hpp"

namespace run {

// The figure's motion repeats every 512 frames: the phase steps 12 bytes a
// frame through the 2048 of the position table, and 512 is even, so the pages
// shown alternate in step. Frame 1 is the mode set's blank page; frames 2 to
// 513 are one whole period.
constexpr uint64_t PERIOD_FRAMES = 512;
constexpr uint64_t FIRST_PERIOD_FRAME = 2;

// The frame of the first period (or frame 1) whose figure frame n shows.
constexpr uint64_t same_frame_in_first_period(uint64_t n) {
    return n < FIRST_PERIOD_FRAME ? n : FIRST_PERIOD_FRAME + (n - FIRST_PERIOD_FRAME) % PERIOD_FRAMES;
}
static_assert(same_frame_in_first_period(514) == 2 && same_frame_in_first_period(513) == 513);

// The figure repeats, but not always the frame to the pixel: each frame's wait
// for retrace reads Input Status #1 over and over, each read taking the
// timing's port time, and the retrace begins somewhere inside one of them.
// Where it does (the wait's phase) moves on by the same amount every period,
// modulo one read, and it decides the beam line on which the frame's DAC
// writes land: at isa8, about one frame in 150 past the first period differs
// from its frame of the first period in a row at the band's edge.
//
// So a fresh machine run to frame `frame` of the first period shows exactly
// frame n if its wait's phase is moved on by what the periods skipped would
// have moved it: `idle` ticks of idle bus in the frame hook of frame 1.
struct FrameShortcut {
    uint64_t frame = 0;
    pc::Ticks idle = 0;
};

// The shortcut to frame n at this timing. Past the first period, this first
// runs one period on a machine of its own to measure the wait's drift, calling
// each_frame (if any) after each frame, for a caller that yields or shows
// progress; FIRST_PERIOD_FRAME + PERIOD_FRAMES frames at most.
FrameShortcut shortcut_to_frame(uint64_t n, pc::Timing timing,
                                const std::function<void(uint64_t frame)>& each_frame = {});

} // namespace run
