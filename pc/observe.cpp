// The bus observer: each operation reported with the beam where it ended.
#include "pc/machine.hpp"

#include "pc/scanout.hpp"

namespace pc {

using namespace vga;

// A frame's log holds some fifteen thousand of them: 32 bytes of the bus and
// the beam, and where in the program each came from.
static_assert(sizeof(BusOperation) <= 48);

void Machine::set_observer(BusObserver* observer) {
    observer_ = observer;
    scan_->quiet_polls_until = ScanOut::NEVER; // a watched poll is reported, so none is quiet
}

void Machine::report(BusKind kind, uint32_t address, uint16_t value, bool word) {
    BusOperation op{kind};
    op.word = word;
    op.planes = kind == BusKind::memory_write ? seq_.map_mask : MAP_MASK_ALL;
    op.write_mode = gc_.write_mode;
    op.address = address;
    op.value = value;
    op.bit_mask = gc_.bit_mask;
    op.function = gc_.function;
    op.latches = latches_;
    op.at = now_;
    // As beam_line() and beam_dot() give it, with one division fewer of the two
    // a frame's every operation pays here: the clock's events have run, so the
    // beam is within the current CRTC frame.
    Ticks into_frame = now_ - frame_origin_;
    if (into_frame >= TICKS_PER_FRAME) [[unlikely]] {
        into_frame %= TICKS_PER_FRAME;
    }
    const Ticks line = into_frame / TICKS_PER_LINE;
    op.line = static_cast<int>(line);
    op.dot = static_cast<int>((into_frame - line * TICKS_PER_LINE) / TICKS_PER_DOT);
    op.source_file = source_file_;
    op.source_line = source_line_;
    op.rotate_count = gc_.rotate_count;
    op.enable_set_reset = gc_.enable_set_reset;
    op.set_reset = gc_.set_reset;
    observer_->bus_operation(op);
}

void Machine::mark(uint8_t id, uint16_t a, uint16_t b) {
    if (observer_) {
        observer_->mark(Mark{id, a, b, now_, beam_line(), beam_dot()});
    }
}

} // namespace pc
