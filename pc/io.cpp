// Port decode: the bus operations and, per register block, one writer and one
// reader whose cases name the registers. Unknown ports read 0xFF and ignore
// writes, as an empty ISA bus does.
#include "pc/machine.hpp"

#include "pc/scanout.hpp"

#include <algorithm>

namespace pc {

using namespace vga;

namespace {

constexpr uint8_t OPEN_BUS = 0xFF;

} // namespace

void Machine::out_byte(uint16_t port, uint8_t value) {
    advance(cost_.port_access);
    ++counters_.port_writes;
    write_port(port, value);
    if (observer_) [[unlikely]] {
        report(BusKind::port_write, port, value);
    }
}

void Machine::out_word(uint16_t port, uint16_t value) {
    // An 8-bit card sees a word as two byte cycles, low byte first. Like every
    // operation it counts in the period in which it ends.
    advance(cost_.port_access);
    write_port(port, static_cast<uint8_t>(value));
    advance(cost_.port_access);
    write_port(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    ++counters_.port_writes;
    if (observer_) [[unlikely]] {
        report(BusKind::port_write, port, value, true);
    }
}

uint8_t Machine::in_byte(uint16_t port) {
    // A wait for retrace polls Input Status #1 a few thousand times a frame. Most
    // of those polls find nothing to do but take their time and be counted: no
    // beam event falls due, the status has not changed since the last poll, and
    // nobody watches. Scan-out's quiet_polls_until says until when that holds,
    // so such a poll costs one comparison.
    ScanOut& scan = *scan_;
    if (port == INPUT_STATUS_1 && now_ + cost_.port_access < scan.quiet_polls_until) [[likely]] {
        now_ += cost_.port_access;
        ++counters_.port_reads;
        ++counters_.status_reads;
        attr_.expecting_index = true; // reading Input Status #1 resets the attribute flip-flop
        return scan.status;
    }
    return in_byte_in_full(port);
}

uint8_t Machine::in_byte_in_full(uint16_t port) {
    advance(cost_.port_access);
    ++counters_.port_reads;
    if (port != INPUT_STATUS_1) {
        const uint8_t value = read_port(port);
        if (observer_) [[unlikely]] {
            report(BusKind::port_read, port, value);
        }
        return value;
    }
    ++counters_.status_reads;
    // The frame's work ends at the first poll after some other operation: the
    // poll that ended the last wait does not count.
    if (!status_polled_ && counters_.memory_reads + counters_.memory_writes + counters_.port_writes +
                                   counters_.port_reads - counters_.status_reads >
                               0) {
        status_polled_ = true;
        counters_.busy_ticks = now_ - period_start_;
    }
    ScanOut& scan = *scan_;
    const uint8_t status = now_ < scan.status_until ? scan.status : poll_status();
    attr_.expecting_index = true;
    if (observer_) [[unlikely]] {
        report(BusKind::port_read, port, status);
    }
    if (timing_ == Timing::instant) {
        wait_for_status_change();
    }
    // The polls that follow are quiet until the next beam event or change of the
    // status, once this period's busy time is known; under instant timing none
    // is, as each lasts until the status changes.
    const bool quiet = status_polled_ && !observer_ && timing_ != Timing::instant;
    scan.quiet_polls_until = quiet ? std::min(next_event_, scan.status_until) : ScanOut::NEVER;
    return status;
}

void Machine::write_port(uint16_t port, uint8_t value) {
    switch (port) {
    case ATTR_INDEX: write_attribute(value); break;
    case SEQ_INDEX: seq_.index = value; break;
    case SEQ_DATA: write_sequencer(value); break;
    case DAC_PEL_MASK:
        dac_.pel_mask = value;
        colours_changed();
        break;
    case DAC_READ_INDEX:
        dac_.read_index = value;
        dac_.read_component = 0;
        dac_.reading = true;
        break;
    case DAC_WRITE_INDEX:
        dac_.write_index = value;
        dac_.component = 0;
        dac_.reading = false;
        break;
    case DAC_DATA: write_dac_data(value); break;
    case GC_INDEX: gc_.index = value; break;
    case GC_DATA: write_graphics(value); break;
    case CRTC_INDEX: crtc_.index = value; break;
    case CRTC_DATA: write_crtc(value); break;
    default: break;
    }
}

uint8_t Machine::read_port(uint16_t port) {
    switch (port) {
    case KEYBOARD_DATA: return keyboard_;
    case ATTR_INDEX: return static_cast<uint8_t>(attr_.index | ATTR_PALETTE_SOURCE); // the display on
    case ATTR_DATA_READ: return read_attribute();
    case SEQ_INDEX: return seq_.index;
    case SEQ_DATA: return read_sequencer();
    case DAC_PEL_MASK: return dac_.pel_mask;
    case DAC_READ_INDEX: return dac_.reading ? DAC_STATE_READING : DAC_STATE_WRITING;
    case DAC_WRITE_INDEX: return dac_.write_index;
    case DAC_DATA: return read_dac_data();
    case GC_INDEX: return gc_.index;
    case GC_DATA: return read_graphics();
    case CRTC_INDEX: return crtc_.index;
    case CRTC_DATA: return read_crtc();
    default: return OPEN_BUS;
    }
}

// ---- Sequencer (SEQ_INDEX/SEQ_DATA) ----------------------------------------------------

void Machine::write_sequencer(uint8_t value) {
    switch (seq_.index) {
    case SEQ_MAP_MASK: seq_.map_mask = value & MAP_MASK_ALL; break;
    default: break; // reset, clocking, character map, memory mode: fixed for mode 0x0D
    }
}

uint8_t Machine::read_sequencer() const {
    switch (seq_.index) {
    case SEQ_MAP_MASK: return seq_.map_mask;
    default: return OPEN_BUS;
    }
}

// ---- Graphics controller (GC_INDEX/GC_DATA) --------------------------------------------

void Machine::write_graphics(uint8_t value) {
    switch (gc_.index) {
    case GC_SET_RESET: gc_.set_reset = value & GC_PLANES; break;
    case GC_ENABLE_SET_RESET: gc_.enable_set_reset = value & GC_PLANES; break;
    case GC_COLOR_COMPARE: gc_.color_compare = value & GC_PLANES; break;
    case GC_DATA_ROTATE:
        gc_.rotate_count = value & GC_ROTATE_COUNT;
        gc_.function = (value & GC_FUNCTION) >> GC_FUNCTION_SHIFT;
        break;
    case GC_READ_MAP: gc_.read_map = value & GC_READ_MAP_PLANE; break;
    case GC_MODE:
        gc_.write_mode = value & GC_WRITE_MODE;
        gc_.read_mode = (value & GC_READ_MODE) >> GC_READ_MODE_SHIFT;
        break;
    case GC_MISC: gc_.misc = value; break; // memory map and chaining: fixed at 0xA0000, 64 KiB
    case GC_COLOR_DONT_CARE: gc_.color_dont_care = value & GC_PLANES; break;
    case GC_BIT_MASK: gc_.bit_mask = value; break;
    default: break;
    }
}

uint8_t Machine::read_graphics() const {
    switch (gc_.index) {
    case GC_SET_RESET: return gc_.set_reset;
    case GC_ENABLE_SET_RESET: return gc_.enable_set_reset;
    case GC_COLOR_COMPARE: return gc_.color_compare;
    case GC_DATA_ROTATE: return static_cast<uint8_t>(gc_.function << GC_FUNCTION_SHIFT | gc_.rotate_count);
    case GC_READ_MAP: return gc_.read_map;
    case GC_MODE: return static_cast<uint8_t>(gc_.read_mode << GC_READ_MODE_SHIFT | gc_.write_mode);
    case GC_MISC: return gc_.misc;
    case GC_COLOR_DONT_CARE: return gc_.color_dont_care;
    case GC_BIT_MASK: return gc_.bit_mask;
    default: return OPEN_BUS;
    }
}

// ---- CRT controller (CRTC_INDEX/CRTC_DATA) ---------------------------------------------------

void Machine::write_crtc(uint8_t value) {
    switch (crtc_.index) {
    case CRTC_START_HIGH:
        crtc_.start_address = static_cast<uint16_t>((crtc_.start_address & 0x00FF) | value << 8);
        break;
    case CRTC_START_LOW: crtc_.start_address = static_cast<uint16_t>((crtc_.start_address & 0xFF00) | value); break;
    default: break; // the mode's timing registers: fixed
    }
}

uint8_t Machine::read_crtc() const {
    switch (crtc_.index) {
    case CRTC_START_HIGH: return static_cast<uint8_t>(crtc_.start_address >> 8);
    case CRTC_START_LOW: return static_cast<uint8_t>(crtc_.start_address);
    default: return OPEN_BUS;
    }
}

// ---- Attribute controller (ATTR_INDEX/ATTR_DATA_READ) -----------------------------------------------

void Machine::write_attribute(uint8_t value) {
    if (attr_.expecting_index) {
        attr_.index = value & ATTR_INDEX_MASK;
        attr_.expecting_index = false;
        return;
    }
    attr_.expecting_index = true;
    if (attr_.index < ATTR_PALETTE_ENTRIES) {
        attr_.palette[attr_.index] = value & ATTR_PALETTE_LEVEL;
        colours_changed();
        return;
    }
    switch (attr_.index) {
    case ATTR_MODE_CONTROL: attr_.mode_control = value; break;
    case ATTR_OVERSCAN: attr_.overscan = value; break;
    case ATTR_COLOR_PLANE_ENABLE:
        attr_.color_plane_enable = value & ATTR_PLANES;
        colours_changed();
        break;
    case ATTR_HORIZONTAL_PAN: attr_.horizontal_pan = value; break;
    case ATTR_COLOR_SELECT:
        attr_.color_select = value & ATTR_PLANES;
        colours_changed();
        break;
    default: break;
    }
}

uint8_t Machine::read_attribute() const {
    if (attr_.index < ATTR_PALETTE_ENTRIES) {
        return attr_.palette[attr_.index];
    }
    switch (attr_.index) {
    case ATTR_MODE_CONTROL: return attr_.mode_control;
    case ATTR_OVERSCAN: return attr_.overscan;
    case ATTR_COLOR_PLANE_ENABLE: return attr_.color_plane_enable;
    case ATTR_HORIZONTAL_PAN: return attr_.horizontal_pan;
    case ATTR_COLOR_SELECT: return attr_.color_select;
    default: return OPEN_BUS;
    }
}

} // namespace pc
