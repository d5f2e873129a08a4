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

// The frame of the first period (or frame 1) whose figure frame n shows; of
// the period from frame `earliest` on, when told.
constexpr uint64_t same_frame_in_first_period(uint64_t n, uint64_t earliest = FIRST_PERIOD_FRAME) {
    return n < earliest + PERIOD_FRAMES ? n : earliest + (n - earliest) % PERIOD_FRAMES;
}
static_assert(same_frame_in_first_period(514) == 2 && same_frame_in_first_period(513) == 513);
static_assert(same_frame_in_first_period(1) == 1 && same_frame_in_first_period(517, 4) == 5);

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
    // What the run through every frame does that the shortcut does not: the
    // whole periods it skips (n - frame), and their bus operations, which a
    // stepper counts as if it had seen them.
    uint64_t frames_skipped = 0;
    uint64_t operations_skipped = 0;
};

// The shortcut to frame n at this timing, to a frame of the first period no
// earlier than `earliest`. Past it, this first runs one period on a machine of
// its own to measure the wait's drift, calling each_frame (if any) after each
// frame, for a caller that yields or shows progress; FIRST_PERIOD_FRAME +
// PERIOD_FRAMES frames at most.
FrameShortcut shortcut_to_frame(uint64_t n, pc::Timing timing,
                                const std::function<void(uint64_t frame)>& each_frame = {},
                                uint64_t earliest = FIRST_PERIOD_FRAME);

// A stepper on the shortcut lets its idle ticks pass as frame 2 begins, after
// that period's first operation (Stepper::take_shortcut): from frame 3 on every
// operation is at the phase a run through every frame has there. An inspector
// shows the frame before too, so its shortcut stops at frame 4 or later.
constexpr uint64_t STEPPER_EXACT_FRAME = FIRST_PERIOD_FRAME + 1;
constexpr uint64_t STEPPER_EARLIEST_FRAME = STEPPER_EXACT_FRAME + 1;

class Stepper;

// Sets a stepper that has not yet run on the way to frame n by the shortcut:
// from there on it shows every frame, this one and the one before, operation
// for operation as a run through every frame does, numbered as that run
// numbers them, with as many operations since the start. each_frame as above.
// Returns the shortcut it takes.
FrameShortcut take_shortcut_to_frame(Stepper& stepper, uint64_t n,
                                     const std::function<void(uint64_t frame)>& each_frame = {});

} // namespace run
