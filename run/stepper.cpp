// Stops between bus operations, and the record of the frame period in progress.
#include "run/stepper.hpp"

#include "adapter/adapter.hpp"
#include "adapter/emulated.hpp"
#include "run/session.hpp"

namespace run {

namespace {

struct KindInfo {
    const char* name;
    uint32_t colour;
};

constexpr KindInfo KINDS[OP_KINDS] = {
    {"latched-copy read", 0x5DADE2},
    {"latched-copy write", 0x2E5BFF},
    {"drawer read", 0xF5B041},
    {"plane write", 0xE6502A},
    {"sequencer write", 0x2ECC71},
    {"graphics controller write", 0xF1E40F},
    {"CRTC write", 0xFF2D55},
    {"DAC write", 0xC56CF0},
    {"other port write", 0xFFFFFF},
    {"status read", 0x9A9AA0},
    {"other port read", 0xFF8AD8},
};

} // namespace

OpKind op_kind(const pc::BusOperation& op) {
    switch (op.kind) {
    case pc::BusKind::memory_read: return op.write_mode == 1 ? OpKind::copy_read : OpKind::plane_read;
    case pc::BusKind::memory_write: return op.write_mode == 1 ? OpKind::copy_write : OpKind::plane_write;
    case pc::BusKind::port_read: return op.address == adapter::INPUT_STATUS_1 ? OpKind::status_read : OpKind::other_read;
    case pc::BusKind::port_write: break;
    }
    switch (op.address) {
    case adapter::SEQ_INDEX:
    case adapter::SEQ_DATA: return OpKind::seq_write;
    case adapter::GC_INDEX:
    case adapter::GC_DATA: return OpKind::gc_write;
    case adapter::CRTC_INDEX:
    case adapter::CRTC_DATA: return OpKind::crtc_write;
    case adapter::DAC_PEL_MASK:
    case adapter::DAC_READ_INDEX:
    case adapter::DAC_WRITE_INDEX:
    case adapter::DAC_DATA: return OpKind::dac_write;
    default: return OpKind::other_write;
    }
}

const char* op_kind_name(OpKind kind) { return KINDS[static_cast<int>(kind)].name; }
uint32_t op_kind_colour(OpKind kind) { return KINDS[static_cast<int>(kind)].colour; }

const char* mark_name(uint8_t id) { return adapter::mark_name(id); }
uint8_t drawer_mark_id() { return adapter::MARK_DRAWER; }
uint8_t band_copy_mark_id() { return adapter::MARK_BAND_COPY; }

MarkFields mark_fields(uint8_t id) {
    switch (id) {
    case adapter::MARK_FRAME_START: return {"phase", nullptr};
    case adapter::MARK_FLIP: return {"draw_page", nullptr};
    case adapter::MARK_PALETTE: return {"entry", "level"};
    case adapter::MARK_DRAWER: return {"band", "shift"};
    case adapter::MARK_BAND_COPY: return {"band", "bytes"};
    default: return {nullptr, nullptr};
    }
}

Stepper::Stepper(pc::Machine& machine, Until first, Stop stop)
    : machine_(machine), until_(first), stop_(std::move(stop)) {
    remaining_ = until_.count ? until_.count : 1;
    machine_.set_observer(this);
}

Stepper::~Stepper() { machine_.set_observer(nullptr); }

int Stepper::run() { return run_to_exit(machine_); }

void Stepper::begin_period_if_new() {
    const uint64_t period = machine_.retraces_since_mode_set();
    if (period == logs_[current_].period) {
        return;
    }
    current_ = 1 - current_;
    FrameLog& log = logs_[current_];
    log.period = period;
    log.start = machine_.period_start();
    log.ops.clear();
    log.marks.clear();
    log.by_kind = {};
}

void Stepper::bus_operation(const pc::BusOperation& op) {
    if (also_) {
        also_->bus_operation(op);
    }
    const uint64_t period_before = logs_[current_].period;
    begin_period_if_new();
    FrameLog& log = logs_[current_];
    log.ops.push_back(op);
    ++log.by_kind[static_cast<int>(op_kind(op))];
    ++operations_;

    bool stop = false;
    switch (until_.kind) {
    case Until::Kind::operations: stop = --remaining_ == 0; break;
    case Until::Kind::frame: stop = log.period != period_before; break;
    case Until::Kind::time: stop = op.at >= until_.at; break;
    case Until::Kind::mark:
    case Until::Kind::never: break;
    }
    if (stop) {
        stop_here();
    }
}

void Stepper::mark(const pc::Mark& mark) {
    if (also_) {
        also_->mark(mark);
    }
    begin_period_if_new();
    logs_[current_].marks.push_back(mark);
    last_mark_ = mark;
    has_mark_ = true;
    if (until_.kind == Until::Kind::mark && (until_.id == 0xFF || until_.id == mark.id)) {
        stop_here();
    }
}

void Stepper::stop_here() {
    until_ = stop_(*this);
    remaining_ = until_.count ? until_.count : 1;
}

} // namespace run
