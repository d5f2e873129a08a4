// Port decode: the bus operations and, per register block, one writer and one
// reader whose cases name the registers. Unknown ports read 0xFF and ignore
// writes, as an empty ISA bus does.
#include "pc/machine.hpp"

#include <algorithm>

namespace pc {

namespace {

// Ports.
constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t ATTRIBUTE_INDEX_DATA = 0x3C0; // write: index, then data (flip-flop)
constexpr uint16_t ATTRIBUTE_DATA_READ = 0x3C1;
constexpr uint16_t SEQ_INDEX = 0x3C4;
constexpr uint16_t SEQ_DATA = 0x3C5;
constexpr uint16_t DAC_PEL_MASK = 0x3C6;
constexpr uint16_t DAC_READ_INDEX = 0x3C7;       // write: read index; read: DAC state
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t GC_INDEX = 0x3CE;
constexpr uint16_t GC_DATA = 0x3CF;
constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;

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
    // nobody watches. quiet_polls_until_ says until when that holds, so such a
    // poll costs one comparison.
    if (port == INPUT_STATUS_1 && now_ + cost_.port_access < quiet_polls_until_) [[likely]] {
        now_ += cost_.port_access;
        ++counters_.port_reads;
        ++counters_.status_reads;
        attr_.expecting_index = true; // reading Input Status #1 resets the attribute flip-flop
        return status_;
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
                                   counters_.port_reads - counters_.status_reads > 0) {
        status_polled_ = true;
        counters_.busy_ticks = now_ - period_start_;
    }
    const uint8_t status = now_ < status_until_ ? status_ : poll_status();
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
    quiet_polls_until_ = quiet ? std::min(next_event_, status_until_) : NEVER;
    return status;
}

void Machine::write_port(uint16_t port, uint8_t value) {
    switch (port) {
    case ATTRIBUTE_INDEX_DATA: write_attribute(value); break;
    case SEQ_INDEX: seq_.index = value; break;
    case SEQ_DATA: write_sequencer(value); break;
    case DAC_PEL_MASK:
        dac_.pel_mask = value;
        colours_stale_ = true;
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
    case ATTRIBUTE_INDEX_DATA: return static_cast<uint8_t>(attr_.index | 0x20); // palette address source: display on
    case ATTRIBUTE_DATA_READ: return read_attribute();
    case SEQ_INDEX: return seq_.index;
    case SEQ_DATA: return read_sequencer();
    case DAC_PEL_MASK: return dac_.pel_mask;
    case DAC_READ_INDEX: return dac_.reading ? 0x03 : 0x00;
    case DAC_WRITE_INDEX: return dac_.write_index;
    case DAC_DATA: return read_dac_data();
    case GC_INDEX: return gc_.index;
    case GC_DATA: return read_graphics();
    case CRTC_INDEX: return crtc_.index;
    case CRTC_DATA: return read_crtc();
    default: return OPEN_BUS;
    }
}

// ---- Sequencer (0x3C4/0x3C5) ----------------------------------------------------

void Machine::write_sequencer(uint8_t value) {
    switch (seq_.index) {
    case 0x02: // Map Mask
        seq_.map_mask = value & 0x0F;
        update_write_path();
        break;
    default: break; // reset, clocking, character map, memory mode: fixed for mode 0x0D
    }
}

uint8_t Machine::read_sequencer() const {
    switch (seq_.index) {
    case 0x02: return seq_.map_mask;
    default: return OPEN_BUS;
    }
}

// ---- Graphics controller (0x3CE/0x3CF) --------------------------------------------

void Machine::write_graphics(uint8_t value) {
    switch (gc_.index) {
    case 0x00: gc_.set_reset = value & 0x0F; break;
    case 0x01: gc_.enable_set_reset = value & 0x0F; break;
    case 0x02: gc_.color_compare = value & 0x0F; break;
    case 0x03: // Data Rotate/Function Select
        gc_.rotate_count = value & 0x07;
        gc_.function = (value >> 3) & 0x03;
        break;
    case 0x04: gc_.read_map = value & 0x03; break;
    case 0x05: // Graphics Mode
        gc_.write_mode = value & 0x03;
        gc_.read_mode = (value >> 3) & 0x01;
        break;
    case 0x06: gc_.misc = value; break; // memory map and chaining: fixed at 0xA0000, 64 KiB
    case 0x07: gc_.color_dont_care = value & 0x0F; break;
    case 0x08: gc_.bit_mask = value; break;
    default: return;
    }
    update_write_path();
}

uint8_t Machine::read_graphics() const {
    switch (gc_.index) {
    case 0x00: return gc_.set_reset;
    case 0x01: return gc_.enable_set_reset;
    case 0x02: return gc_.color_compare;
    case 0x03: return static_cast<uint8_t>(gc_.function << 3 | gc_.rotate_count);
    case 0x04: return gc_.read_map;
    case 0x05: return static_cast<uint8_t>(gc_.read_mode << 3 | gc_.write_mode);
    case 0x06: return gc_.misc;
    case 0x07: return gc_.color_dont_care;
    case 0x08: return gc_.bit_mask;
    default: return OPEN_BUS;
    }
}

// ---- CRT controller (0x3D4/0x3D5) ---------------------------------------------------

void Machine::write_crtc(uint8_t value) {
    switch (crtc_.index) {
    case 0x0C: // Start Address High
        crtc_.start_address = static_cast<uint16_t>((crtc_.start_address & 0x00FF) | value << 8);
        break;
    case 0x0D: // Start Address Low
        crtc_.start_address = static_cast<uint16_t>((crtc_.start_address & 0xFF00) | value);
        break;
    default: break; // the mode's timing registers: fixed
    }
}

uint8_t Machine::read_crtc() const {
    switch (crtc_.index) {
    case 0x0C: return static_cast<uint8_t>(crtc_.start_address >> 8);
    case 0x0D: return static_cast<uint8_t>(crtc_.start_address);
    default: return OPEN_BUS;
    }
}

// ---- Attribute controller (0x3C0/0x3C1) -----------------------------------------------

void Machine::write_attribute(uint8_t value) {
    if (attr_.expecting_index) {
        attr_.index = value & 0x1F;
        attr_.expecting_index = false;
        return;
    }
    attr_.expecting_index = true;
    if (attr_.index < 0x10) { // Palette 0-15
        attr_.palette[attr_.index] = value & 0x3F;
        colours_stale_ = true;
        return;
    }
    switch (attr_.index) {
    case 0x10: attr_.mode_control = value; break;
    case 0x11: attr_.overscan = value; break;
    case 0x12: // Color Plane Enable
        attr_.color_plane_enable = value & 0x0F;
        colours_stale_ = true;
        break;
    case 0x13: attr_.horizontal_pan = value; break;
    case 0x14: // Color Select
        attr_.color_select = value & 0x0F;
        colours_stale_ = true;
        break;
    default: break;
    }
}

uint8_t Machine::read_attribute() const {
    if (attr_.index < 0x10) {
        return attr_.palette[attr_.index];
    }
    switch (attr_.index) {
    case 0x10: return attr_.mode_control;
    case 0x11: return attr_.overscan;
    case 0x12: return attr_.color_plane_enable;
    case 0x13: return attr_.horizontal_pan;
    case 0x14: return attr_.color_select;
    default: return OPEN_BUS;
    }
}

} // namespace pc
