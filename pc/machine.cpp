// The machine at power-on, and what front ends, tests and benchmarks inspect.
#include "pc/machine.hpp"

#include <utility>

#include "pc/scanout.hpp"

namespace pc {

// Builds the machine in text mode, with the clock at zero and no frame hook or observer; the
// graphics registers wait for bios_set_mode. The accessors below only read state and cost no
// emulated time.
Machine::Machine(Timing timing) : timing_(timing), cost_(timing_preset(timing)), scan_(std::make_unique<ScanOut>()) {
    // The power-on state of the text mode the program is started from.
    attr_.palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    dac_.entries = default_dac_palette();
    // next_event_ starts at 0, so without this the first advance(), even of zero ticks, would
    // enter run_events().
    schedule_next_event();
}

// Assigning hook_ destroys the previous callable, which is why a running hook must not replace
// itself.
void Machine::set_frame_hook(FrameHook hook) { hook_ = std::move(hook); }

Timing Machine::timing() const { return timing_; }
Ticks Machine::now() const { return now_; }
uint64_t Machine::retraces_since_mode_set() const { return retraces_; }
Ticks Machine::period_start() const { return period_start_; }
uint8_t Machine::video_mode() const { return mode_; }
bool Machine::interrupts_enabled() const { return interrupts_; }
// Empty until dos_terminate, which stores the code before throwing, so it is still readable once
// ProcessExit is caught.
std::optional<int> Machine::exit_code() const { return exit_code_; }
uint8_t Machine::keyboard_data() const { return keyboard_; }
// This and the accessors below return references to live state: copy the result to keep a snapshot
// across later bus operations.
const Sequencer& Machine::sequencer() const { return seq_; }
const GraphicsController& Machine::graphics() const { return gc_; }
const Crtc& Machine::crtc() const { return crtc_; }
const Dac& Machine::dac() const { return dac_; }
const AttributeController& Machine::attribute() const { return attr_; }
const FrameCounters& Machine::counters() const { return counters_; }
const FrameCounters& Machine::last_frame_counters() const { return last_counters_; }
const Frame& Machine::frame_in_progress() const { return frame_; }

} // namespace pc
