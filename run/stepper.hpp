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
#include <optional>
#include <vector>

#include "pc/machine.hpp"
#include "run/kinds.hpp"
#include "run/seek.hpp"

namespace run {

// ---- One frame period's record ----------------------------------------------------

// Everything seen from one retrace start to the next (period n holds what the
// --stats line of frame n counts).
struct FrameLog {
    uint64_t period = 0; // retraces since the mode set when it began
    pc::Ticks start = 0; // the retrace start that began it
    std::vector<pc::BusOperation> ops;
    std::vector<pc::Mark> marks;
    std::vector<uint32_t> mark_ops;    // marks[i] came after the first mark_ops[i] of ops
    std::optional<pc::Mark> open_mark; // the mark in effect when the period began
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
    // operations only: stop sooner, after the operation during which the next
    // retrace started, if the frame ends before `count` operations have run.
    bool within_frame = false;

    static Until operations(uint64_t n) { return {Kind::operations, n}; }
    static Until operations_in_frame(uint64_t n) { return {Kind::operations, n, 0xFF, 0, true}; }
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
    // Before run(): the shortcut to a later frame (run/seek.hpp, which works it
    // out). The stepper lets its idle ticks pass as frame 2 begins, after the
    // operation during which the retrace started, and from frame 3 on numbers
    // the periods and counts the operations as the run through the frames
    // skipped would.
    void take_shortcut(const FrameShortcut& shortcut) { shortcut_ = shortcut; }

    const pc::Machine& machine() const { return machine_; }
    // The one thing a stop may change: port 0x60's byte, as a key would.
    void deliver_scan_code(uint8_t code) { machine_.deliver_scan_code(code); }
    const FrameLog& frame() const { return logs_[current_]; }          // the period in progress
    const FrameLog& last_frame() const { return logs_[1 - current_]; } // the one before
    uint64_t operations() const { return operations_; }                // since the start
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
    FrameShortcut shortcut_;
};

} // namespace run
