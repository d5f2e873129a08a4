// Going straight to a frame: the wait's drift over one period, measured.
#include "run/seek.hpp"

#include <memory>

#include "run/host_keyboard.hpp"
#include "run/session.hpp"
#include "run/stepper.hpp"

namespace run {

namespace {

uint64_t operations_in(const pc::FrameCounters& c) {
    return c.memory_reads + c.memory_writes + c.port_reads + c.port_writes;
}

} // namespace

FrameShortcut shortcut_to_frame(uint64_t n, pc::Timing timing, const std::function<void(uint64_t frame)>& each_frame,
                                uint64_t earliest) {
    const uint64_t same = same_frame_in_first_period(n, earliest);
    const pc::Ticks read = pc::timing_preset(timing).port_access;
    if (same == n) {
        return {same, 0, 0, 0};
    }
    // The wait's phase at a frame: how far into the read that saw the retrace
    // begin the hook runs. Work between waits takes the same time at every
    // frame of one phase of the figure, so a period moves it by one amount.
    // Instant timing has no phase: every read lasts until the retrace bit
    // changes; the drift stays 0.
    constexpr uint64_t AFTER_A_PERIOD = FIRST_PERIOD_FRAME + PERIOD_FRAMES;
    pc::Ticks first = 0;
    pc::Ticks drift = 0;
    uint64_t operations = 0; // of the period from frame 2's hook to frame 514's
    auto machine = std::make_unique<pc::Machine>(timing);
    HostKeyboard keys(*machine);
    machine->set_frame_hook([&](const pc::Frame& frame) {
        const pc::Ticks phase = machine->now() - machine->period_start();
        if (frame.number == FIRST_PERIOD_FRAME) {
            first = phase;
        } else if (frame.number > FIRST_PERIOD_FRAME && frame.number <= AFTER_A_PERIOD) {
            operations += operations_in(machine->last_frame_counters());
            drift = phase - first;
        }
        if (frame.number >= AFTER_A_PERIOD) {
            keys.request_end();
        }
        keys.deliver(frame.number);
        if (each_frame && frame.number <= AFTER_A_PERIOD) {
            each_frame(frame.number);
        }
    });
    run_to_exit(*machine);
    // The periods skipped times the drift, modulo one read.
    const auto periods = static_cast<pc::Ticks>((n - same) / PERIOD_FRAMES);
    const pc::Ticks idle = read == 0 ? 0 : (drift % read + read) % read * periods % read;
    // The operations of the periods skipped: all but the status reads are the
    // same in every period, and the bus is busy all the time, so the reads are
    // what the time left over takes. Between the same phase of two frames a
    // period apart the bus is busy a period's time and the drift; the run
    // through every frame has drifted by `periods` times that, the shortcut by
    // its idle, which differs from it by whole reads.
    const pc::Ticks reads_over = read == 0 ? 0 : (idle - periods * drift) / read;
    return {same, idle, n - same, static_cast<uint64_t>(periods) * operations + static_cast<uint64_t>(reads_over)};
}

FrameShortcut take_shortcut_to_frame(Stepper& stepper, uint64_t n,
                                     const std::function<void(uint64_t frame)>& each_frame) {
    const FrameShortcut shortcut = shortcut_to_frame(n, stepper.machine().timing(), each_frame, STEPPER_EARLIEST_FRAME);
    stepper.take_shortcut(shortcut);
    return shortcut;
}

} // namespace run
