// Finding a moment: the list of operations, conditions to run to, and the
// moments one operation, one mark and one frame back. The run is deterministic,
// so going back is replaying from the start to an earlier moment (a fresh
// machine, the frame shortcut, then toward the moment): these say where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explain/chain.hpp"
#include "explain/explain.hpp"
#include "explain/source.hpp"
#include "run/stepper.hpp"

namespace explain {

// ---- The operation list --------------------------------------------------------------------------

// Every operation of the frame before and of this one so far, of the kinds shown
// (as the plot filters them), oldest first. A view draws only the rows in sight.
std::vector<OpRef> op_list(const run::Stepper& stepper, const std::array<bool, run::OP_KINDS>& shown);
// One row: "220:3240  12.0 us  37/410  latched-copy write  render/compose.cpp:48  page 0xA800 row 3 byte 7".
std::string op_row_text(const run::Stepper& stepper, OpRef ref);
// Above the list: "14012 operations of the frame before and this one, filtered as the plot is".
std::string op_list_title(size_t rows);
// The row of the operation that ran last (or the nearest shown one before it).
size_t current_row(const std::vector<OpRef>& rows, const run::Stepper& stepper);

// ---- Conditions ------------------------------------------------------------------------------------

// Run until an operation matches every part given. The register part holds at
// the port write after which the register (as registers() names it) has the value.
struct Condition {
    std::optional<run::OpKind> kind;
    std::optional<uint32_t> address_first; // a memory operation's linear address or a port,
    std::optional<uint32_t> address_last;  // first to last
    std::optional<std::string> register_name;
    uint32_t register_value = 0;
    std::optional<SourceLine> source;
    std::optional<int> beam_line; // the operation ends on this scan line
    bool empty() const { return !kind && !address_first && !register_name && !source && !beam_line; }
};
bool matches(const Condition& condition, const pc::BusOperation& op, const pc::Machine& machine);
// "kind:latched-copy-write,address:0xA8000-0xA809F,register:Map Mask=0x4,source:render/drawers.cpp:118,line:300"
std::string format_condition(const Condition& condition);
// The same back; nothing with the reason in error for a part it cannot read.
std::optional<Condition> parse_condition(std::string_view text, std::string& error);
// A kind as a condition names it: "latched-copy-write".
std::string kind_word(run::OpKind kind);
// How many frame periods a run to a condition looks through before it says so.
constexpr uint64_t CONDITION_FRAMES = 3;

// ---- Going back, and by scan line -----------------------------------------------------------------

// A moment earlier than the stepper's, and the mark to stop at there (-1: none).
struct Back {
    Moment moment;
    int mark = -1;
};
std::optional<Back> back_one_operation(const run::Stepper& stepper);
std::optional<Back> back_one_mark(const run::Stepper& stepper);
std::optional<Back> back_one_frame(const run::Stepper& stepper);
// To the first operation that ends on the next scan line.
run::Until next_scan_line(const run::Stepper& stepper);

} // namespace explain
