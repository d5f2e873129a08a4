// The BIOS video mode set, DOS terminate, the interrupt flag and the keyboard
// controller's data port.
#include "pc/machine.hpp"

namespace pc {

using namespace vga;

namespace {

// The EGA-compatible attribute palette of the 16-colour graphics modes: colours
// 0-7 at DAC 0-7, the bright colours 8-15 at DAC 16-23.
constexpr std::array<uint8_t, 16> MODE_0D_ATTRIBUTE_PALETTE = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
};

} // namespace

void Machine::bios_set_mode(uint8_t mode) {
    mode_ = mode;
    if (mode != VIDEO_MODE_320X200X16) {
        return; // text and other modes are recorded only; frames stop
    }
    vram_.fill(0);
    latches_ = 0;
    seq_ = Sequencer{};
    gc_ = GraphicsController{};
    crtc_ = Crtc{};
    attr_ = AttributeController{};
    attr_.palette = MODE_0D_ATTRIBUTE_PALETTE;
    dac_ = Dac{};
    dac_.entries = default_dac_palette();
    frame_ = Frame{};
    forget_shown_rows();

    // Programming the CRTC restarts its timing: line 0 begins now, and the
    // retraces and the counter period are counted from here.
    restart_crtc_frame();
    counters_ = FrameCounters{};
    status_polled_ = false;
    period_start_ = now_;
}

void Machine::dos_terminate(uint8_t exit_code) {
    exit_code_ = exit_code;
    throw ProcessExit{exit_code};
}

void Machine::set_interrupts_enabled(bool enabled) { interrupts_ = enabled; }

// With interrupts off nobody takes the byte out of the controller: each new code
// replaces the last, and the data port returns it however often it is read.
void Machine::deliver_scan_code(uint8_t code) { keyboard_ = code; }

} // namespace pc
