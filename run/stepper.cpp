// Stops between bus operations, and the record of the frame period in progress.
#include "run/stepper.hpp"

#include "run/session.hpp"

namespace run {

// Files each bus operation and mark the machine reports under its frame period, then tests the
// current stop. Both callbacks first let a new period swap the two logs, so the operation during
// which a retrace starts opens the new period's log. Recording comes before the stop, so the front
// end sees what stopped it.
Stepper::Stepper(pc::Machine& machine, Until first, Stop stop)
    : machine_(machine), until_(first), stop_(std::move(stop)) {
    // A count of 0 runs as 1; otherwise the decrement before the test would wrap around.
    remaining_ = until_.count ? until_.count : 1;
    machine_.set_observer(this);
}

Stepper::~Stepper() { machine_.set_observer(nullptr); }

int Stepper::run() { return run_to_exit(machine_); }

void Stepper::begin_period_if_new() {
    const uint64_t retraces = machine_.retraces_since_mode_set();
    // For frame 1000 the shortcut runs to 488 and skips 512: retrace 2 stays 2, retrace 3 becomes
    // 515, and 488 becomes 1000.
    const uint64_t period = retraces < STEPPER_EXACT_FRAME ? retraces : retraces + shortcut_.frames_skipped;
    if (period == logs_[current_].period) {
        return;
    }
    if (retraces == FIRST_PERIOD_FRAME) {
        machine_.idle(shortcut_.idle); // the wait's phase moved on, for the next wait to end at
    } else if (retraces == STEPPER_EXACT_FRAME) {
        operations_ += shortcut_.operations_skipped;
    }
    // The older log is overwritten, so a reference from last_frame() holds other contents after
    // the swap.
    current_ = 1 - current_;
    FrameLog& log = logs_[current_];
    log.period = period;
    log.start = machine_.period_start();
    log.ops.clear();
    log.marks.clear();
    log.mark_ops.clear();
    log.open_mark.reset();
    if (has_mark_) {
        log.open_mark = last_mark_;
    }
    log.by_kind = {};
}

void Stepper::bus_operation(const pc::BusOperation& op) {
    if (also_) {
        also_->bus_operation(op);
    }
    // Taken before the call below can change it: a difference afterwards means this operation
    // began a period.
    const uint64_t period_before = logs_[current_].period;
    begin_period_if_new();
    FrameLog& log = logs_[current_];
    log.ops.push_back(op);
    ++log.by_kind[static_cast<int>(op_kind(op))];
    ++operations_;

    bool stop = false;
    switch (until_.kind) {
    case Until::Kind::operations:
        stop = --remaining_ == 0 || (until_.within_frame && log.period != period_before);
        break;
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
    FrameLog& log = logs_[current_];
    log.marks.push_back(mark);
    log.mark_ops.push_back(static_cast<uint32_t>(log.ops.size()));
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
