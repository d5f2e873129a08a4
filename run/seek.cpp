// Going straight to a frame: the wait's drift over one period, measured.
#include "run/seek.hpp"

#include <memory>

#include "run/host_keyboard.hpp"
#include "run/session.hpp"

namespace run {

FrameShortcut shortcut_to_frame(uint64_t n, pc::Timing timing, const std::function<void(uint64_t frame)>& each_frame) {
    const uint64_t same = same_frame_in_first_period(n);
    const pc::Ticks read = pc::timing_preset(timing).port_access;
    if (same == n || read == 0) {
        return {same, 0}; // instant: every read lasts until the retrace bit changes, so no phase
    }
    // The wait's phase at a frame: how far into the read that saw the retrace
    // begin the hook runs. Work between waits takes the same time at every
    // frame of one phase of the figure, so a period moves it by one amount.
    constexpr uint64_t AFTER_A_PERIOD = FIRST_PERIOD_FRAME + PERIOD_FRAMES;
    pc::Ticks first = 0;
    pc::Ticks drift = 0;
    auto machine = std::make_unique<pc::Machine>(timing);
    HostKeyboard keys(*machine);
    machine->set_frame_hook([&](const pc::Frame& frame) {
        const pc::Ticks phase = machine->now() - machine->period_start();
        if (frame.number == FIRST_PERIOD_FRAME) {
            first = phase;
        } else if (frame.number == AFTER_A_PERIOD) {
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
    return {same, (drift % read + read) % read * periods % read};
}

} // namespace run
