// Running the effect a bus operation at a time: what an inspector needs to stop
// the program between two operations and show the frame as far as it has got.
//
// The effect is one call that never returns, so the stepper does not call it in
// pieces: it watches the machine's bus, and when the stop it was given is reached
// it calls the front end from inside the observer, on the effect's own stack. The
// machine makes no progress until that call returns with the next stop. There is
// one thread and the same operations run in the same order whatever the stops, so
// stepping changes nothing the program sees.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/machine.hpp"

namespace run {

// ---- What each operation is for, as a reader of the effect sees it ---------------

enum class OpKind : uint8_t {
    copy_read,    // display-memory read in write mode 1: loads the latches for a latched copy
    copy_write,   // display-memory write in write mode 1: the latches into the planes
    plane_read,   // display-memory read in write mode 0: the latches for a drawer's AND or OR
    plane_write,  // display-memory write in write mode 0: the clear, a drawer's AND or OR
    seq_write,    // port write to the sequencer (Map Mask)
    gc_write,     // port write to the graphics controller (function, write mode)
    crtc_write,   // port write to the CRT controller (the start address: the flip)
    dac_write,    // port write to the DAC (the palette, the frame-time indicator)
    other_write,  // any other port write
    status_read,  // read of Input Status #1: the wait for retrace
    other_read,   // any other port read (the keyboard controller)
};
constexpr int OP_KINDS = 11;

OpKind op_kind(const pc::BusOperation& op);
const char* op_kind_name(OpKind kind);
// 0xRRGGBB: one colour per kind, the same in every view.
uint32_t op_kind_colour(OpKind kind);

// The name of one of the effect's marks, and what its two numbers mean (nullptr:
// that number carries nothing).
const char* mark_name(uint8_t id);
struct MarkFields {
    const char* a;
    const char* b;
};
MarkFields mark_fields(uint8_t id);
// The effect's mark ids that steps look for (adapter.hpp's MarkId).
uint8_t drawer_mark_id();
uint8_t band_copy_mark_id();

// ---- One frame period's record ----------------------------------------------------

// Everything seen from one retrace start to the next (period n holds what the
// --stats line of frame n counts).
struct FrameLog {
    uint64_t period = 0;    // retraces since the mode set when it began
    pc::Ticks start = 0;    // the retrace start that began it
    std::vector<pc::BusOperation> ops;
    std::vector<pc::Mark> marks;
    std::array<uint64_t, OP_KINDS> by_kind{};
};

// ---- Stops -------------------------------------------------------------------------

struct Until {
    enum class Kind {
        operations, // after `count` more bus operations
        mark,       // at the next mark (any id when id is 0xFF), before the operations after it
        frame,      // after the operation during which the next retrace started
        time,       // after the first operation that ends at or past tick `at`
        never,      // to the end of the program
    };
    Kind kind = Kind::operations;
    uint64_t count = 1;
    uint8_t id = 0xFF;
    pc::Ticks at = 0;

    static Until operations(uint64_t n) { return {Kind::operations, n}; }
    static Until next_mark(uint8_t id = 0xFF) { return {Kind::mark, 0, id}; }
    static Until next_frame() { return {Kind::frame}; }
    static Until time(pc::Ticks at) { return {Kind::time, 0, 0xFF, at}; }
    static Until end() { return {Kind::never}; }
};

class Stepper : public pc::BusObserver {
public:
    // Called at each stop, with the machine between two operations; returns how far
    // to run next. It may read the machine and deliver scan codes, nothing else.
    using Stop = std::function<Until(Stepper&)>;

    // Watches machine; the first stop comes before the effect's first bus operation
    // (at its first mark) when first is next_mark(), and wherever first says else.
    Stepper(pc::Machine& machine, Until first, Stop stop);
    ~Stepper() override;
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    // Runs the effect to its end (run_to_exit) with the stops; returns its exit code.
    int run();
    // Another observer that sees every operation and mark too, first (a trace).
    void also(pc::BusObserver* observer) { also_ = observer; }

    const pc::Machine& machine() const { return machine_; }
    pc::Machine& keyboard() { return machine_; } // for deliver_scan_code only
    const FrameLog& frame() const { return logs_[current_]; }      // the period in progress
    const FrameLog& last_frame() const { return logs_[1 - current_]; } // the one before
    uint64_t operations() const { return operations_; }           // since the start
    // The last mark seen, if any, and what stopped us.
    const pc::Mark* last_mark() const { return has_mark_ ? &last_mark_ : nullptr; }

    // Observer side.
    void bus_operation(const pc::BusOperation& op) override;
    void mark(const pc::Mark& mark) override;

private:
    void begin_period_if_new();
    void stop_here();

    pc::Machine& machine_;
    pc::BusObserver* also_ = nullptr;
    Until until_;
    Stop stop_;
    std::array<FrameLog, 2> logs_;
    int current_ = 0;
    uint64_t operations_ = 0;
    uint64_t remaining_ = 0; // for Until::operations
    bool has_mark_ = false;
    pc::Mark last_mark_{};
};

} // namespace run
