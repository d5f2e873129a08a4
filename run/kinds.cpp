// Which kind a bus operation is, and the row of a mark id.
#include "run/kinds.hpp"

#include "pc/vga.hpp"

namespace run {

const MarkInfo& mark_info(uint8_t id) {
    // Static, because the caller gets a reference that must outlive the call. Its id, MARK_COUNT,
    // matches no row of MARKS.
    static constexpr MarkInfo UNKNOWN{marks::MARK_COUNT, "mark",           nullptr, MarkNumber::none,
                                      nullptr,           MarkNumber::none, 0xFFFFFF};
    // The id serves directly as the index, which holds because the header asserts that MARKS is in
    // id order.
    return id < MARK_KINDS ? MARKS[id] : UNKNOWN;
}

OpKind op_kind(const pc::BusOperation& op) {
    switch (op.kind) {
    case pc::BusKind::memory_read: return op.write_mode == 1 ? OpKind::copy_read : OpKind::plane_read;
    case pc::BusKind::memory_write: return op.write_mode == 1 ? OpKind::copy_write : OpKind::plane_write;
    case pc::BusKind::port_read: return op.address == vga::INPUT_STATUS_1 ? OpKind::status_read : OpKind::other_read;
    // Only port writes go on to the second switch, which sorts them by address.
    case pc::BusKind::port_write: break;
    }
    switch (op.address) {
    case vga::SEQ_INDEX:
    // Index and data ports share a kind, so selecting a register and then writing its value counts
    // as two operations of that kind.
    case vga::SEQ_DATA: return OpKind::seq_write;
    case vga::GC_INDEX:
    case vga::GC_DATA: return OpKind::gc_write;
    case vga::CRTC_INDEX:
    case vga::CRTC_DATA: return OpKind::crtc_write;
    case vga::DAC_PEL_MASK:
    case vga::DAC_READ_INDEX:
    case vga::DAC_WRITE_INDEX:
    case vga::DAC_DATA: return OpKind::dac_write;
    default: return OpKind::other_write;
    }
}

} // namespace run
