// The operation list, conditions, and the moments behind the stepper's.
#include "explain/find.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace explain {

namespace {

// Turns the stepper's frame logs into list rows, tests and spells conditions on a single
// operation, and works out where a step back or to the next scan line leads. Rows point into the
// logs, and a row's number, counted from one, is the same count that a Moment holds in op.
// Conditions go to text and back through the same kind words, so the two directions agree. The
// functions for going back name an earlier moment and leave the stepper as it is; they can look no
// further than the one frame kept before the current one.
bool is_memory(const pc::BusOperation& op) {
    return op.kind == pc::BusKind::memory_read || op.kind == pc::BusKind::memory_write;
}

// Reads decimal, or hex after 0x, and takes the whole text or nothing: "0x3C5" gives 965, while
// "12z", a sign, an empty text or a value over 32 bits gives nullopt. A bare "0x" stays decimal,
// stops at the x and is refused too.
std::optional<uint32_t> number(std::string_view text) {
    uint32_t value = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The register as registers() has it, by name, ignoring case.
const Register* register_named(const Registers& all, std::string_view name) {
    for (const Register& r : all) {
        const std::string_view n = r.name;
        // The sizes must be compared first, because std::equal reads as many characters of name as
        // n has. Setting bit 0x20 folds a capital letter onto its small one. The pointer returned
        // points into all, so all must outlive it.
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

// The rows hold pointers to the stepper's logs, not copies of the operations, so they are good
// only as long as those logs keep their contents.
std::vector<OpRef> op_list(const run::Stepper& stepper, const std::array<bool, run::OP_KINDS>& shown) {
    std::vector<OpRef> rows;
    const auto add = [&](const run::FrameLog& log) {
        for (size_t i = 0; i < log.ops.size(); ++i) {
            if (shown[static_cast<int>(run::op_kind(log.ops[i]))]) {
                rows.push_back({&log, i});
            }
        }
    };
    // Equal periods mean that there is no separate earlier frame. Adding it first keeps the rows
    // oldest first, which current_row relies on.
    if (stepper.last_frame().period != stepper.frame().period) {
        add(stepper.last_frame());
    }
    add(stepper.frame());
    return rows;
}

std::string op_row_text(const run::Stepper&, OpRef ref) {
    const pc::BusOperation& op = ref.op();
    const run::OpKind kind = run::op_kind(op);
    // The index is shown plus one, so the number in the row can be used as a moment's op. The time
    // counts from the start of the operation's own frame, not of the run.
    std::string text = fmt::format("{}:{:<5} {:8.1f} us {:3}/{:<3} {:<26} {:<24}", ref.log->period, ref.index + 1,
                                   static_cast<double>(op.at - ref.log->start) / pc::TICKS_PER_US, op.line, op.dot,
                                   run::op_kind_name(kind), source_name(source_line(op)));
    if (is_memory(op)) {
        const PageByte b = page_byte(op.address);
        text += fmt::format(" page 0x{:04X} row {} byte {}", b.segment, b.row, b.byte);
    } else {
        text += fmt::format(" port 0x{:03X} {} 0x{:02X}", op.address, op.kind == pc::BusKind::port_read ? "->" : "<-",
                            op.value);
    }
    return text;
}

std::string op_list_title(size_t rows) {
    return std::to_string(rows) + " operations of the frame before and this one, filtered as the plot is";
}

size_t current_row(const std::vector<OpRef>& rows, const run::Stepper& stepper) {
    // The last row of this frame at or before its last operation; rows are in order.
    const run::FrameLog* now = &stepper.frame();
    // An empty list gives 0 as well, so a caller has to check for rows before using the result as
    // an index.
    size_t found = 0;
    // Searches from the end, with the decrement inside the test so that the unsigned index never
    // wraps below 0. A row of the frame before also ends the search: with no row of this frame
    // shown, the nearest one is the last of that frame.
    for (size_t r = rows.size(); r-- > 0;) {
        if (rows[r].log != now || rows[r].index + 1 <= now->ops.size()) {
            found = r;
            break;
        }
    }
    return found;
}

std::string kind_word(run::OpKind kind) {
    std::string word = run::op_kind_name(kind);
    std::replace(word.begin(), word.end(), ' ', '-');
    return word;
}

// Each part given can only rule the operation out, so a condition without parts matches every
// operation. The register part is looked up in the machine, not in the operation, so the machine
// must stand just after this operation.
bool matches(const Condition& c, const pc::BusOperation& op, const pc::Machine& machine) {
    if (c.kind && run::op_kind(op) != *c.kind) {
        return false;
    }
    // Both ends belong to the range: 0xA8000-0xA809F covers 160 addresses. Without a last address
    // the first stands for both.
    if (c.address_first && (op.address < *c.address_first || op.address > c.address_last.value_or(*c.address_first))) {
        return false;
    }
    if (c.source && source_line(op) != *c.source) {
        return false;
    }
    if (c.beam_line && op.line != *c.beam_line) {
        return false;
    }
    // Comes last because it gathers the registers anew. Accepting port writes alone also keeps the
    // condition from holding at every later memory access while the register still has the value.
    if (c.register_name) {
        if (op.kind != pc::BusKind::port_write) {
            return false;
        }
        const Registers all = registers(machine);
        const Register* r = register_named(all, *c.register_name);
        if (!r || r->value != c.register_value) {
            return false;
        }
    }
    return true;
}

// Writes the parts in a fixed order, whatever order they were typed in, and a range of one address
// as that address alone. A condition without parts gives an empty text.
std::string format_condition(const Condition& c) {
    std::vector<std::string> parts;
    if (c.kind) {
        parts.push_back("kind:" + kind_word(*c.kind));
    }
    if (c.address_first) {
        const uint32_t last = c.address_last.value_or(*c.address_first);
        parts.push_back(last == *c.address_first ? fmt::format("address:0x{:X}", *c.address_first)
                                                 : fmt::format("address:0x{:X}-0x{:X}", *c.address_first, last));
    }
    if (c.register_name) {
        parts.push_back(fmt::format("register:{}=0x{:X}", *c.register_name, c.register_value));
    }
    if (c.source) {
        parts.push_back("source:" + source_name(*c.source));
    }
    if (c.beam_line) {
        parts.push_back(fmt::format("line:{}", *c.beam_line));
    }
    std::string text;
    for (const std::string& p : parts) {
        text += (text.empty() ? "" : ",") + p;
    }
    return text;
}

std::optional<Condition> parse_condition(std::string_view text, std::string& error) {
    Condition c;
    // Each pass cuts one part off the front of text, so the loop ends when nothing is left. An
    // empty text is no error and gives a condition without parts.
    while (!text.empty()) {
        // Named, not bound: clang 14 cannot capture a structured binding in `bad`.
        const Field taken = take_field(text, ',', ':');
        const std::string_view part = taken.text, field = taken.key, value = taken.value;
        const auto bad = [&](std::string_view why) {
            error = fmt::format("condition '{}': {}", part, why);
            return std::nullopt;
        };
        if (field == "kind") {
            for (const run::OpKindInfo& info : run::OP_KIND_TABLE) {
                if (kind_word(info.kind) == value) {
                    c.kind = info.kind;
                }
            }
            if (!c.kind) {
                return bad("no such kind of operation");
            }
        } else if (field == "address") {
            const size_t dash = value.find('-');
            const auto first = number(value.substr(0, dash));
            // A missing dash has to be tested before the substr, since npos + 1 wraps to 0. The
            // single address then becomes both first and last, and a range that runs backwards is
            // refused below.
            const auto last = dash == std::string_view::npos ? first : number(value.substr(dash + 1));
            if (!first || !last || *last < *first) {
                return bad("an address or port, or first-last, in hex as 0x...");
            }
            c.address_first = first;
            c.address_last = last;
        } else if (field == "register") {
            const size_t equals = value.find('=');
            const auto v = equals == std::string_view::npos ? std::nullopt : number(value.substr(equals + 1));
            // An equals sign at position 0 would leave the register without a name. Whether a
            // register of that name exists is not checked here; matches simply never holds for an
            // unknown one.
            if (!v || equals == 0) {
                return bad("a register's name and its value, as Map Mask=0x4");
            }
            c.register_name = std::string(value.substr(0, equals));
            c.register_value = *v;
        } else if (field == "source") {
            c.source = parse_source_line(value);
            if (!c.source) {
                return bad("a line of the effect's source, as render/compose.cpp:48");
            }
        } else if (field == "line") {
            const auto v = number(value);
            // The bound is checked while the value is still unsigned, so the cast to int below
            // cannot overflow.
            if (!v || *v >= static_cast<uint32_t>(pc::LINES_PER_FRAME)) {
                return bad("a scan line, 0 to 448");
            }
            c.beam_line = static_cast<int>(*v);
        } else {
            return bad("kind, address, register, source or line");
        }
    }
    return c;
}

std::optional<Back> back_one_operation(const run::Stepper& stepper) {
    const run::FrameLog& now = stepper.frame();
    // A moment's op counts the operations run, so one back is the count less one: 5 becomes 4.
    // From the first operation the step goes to the end of the frame before, as op 0 would mean
    // the same moment as op 1.
    if (now.ops.size() > 1) {
        Moment m = moment_of(stepper);
        m.op = now.ops.size() - 1;
        return Back{m};
    }
    const run::FrameLog& before = stepper.last_frame();
    if (before.period == now.period || before.ops.empty()) {
        return std::nullopt;
    }
    Moment m = moment_of(stepper);
    m.frame = before.period;
    m.op = before.ops.size();
    return Back{m};
}

std::optional<Back> back_one_mark(const run::Stepper& stepper) {
    const run::FrameLog& now = stepper.frame();
    // The marks before where the stepper stands: at a mark, the one before it.
    size_t count = now.marks.size();
    // marks and mark_ops run in parallel. With marks at operations 10 and 50, standing at 50 drops
    // the second and goes to 10, while standing at 60 keeps both and goes to 50. The count is
    // tested first because back() needs an element.
    if (count && stepper.last_mark() && now.mark_ops.back() == now.ops.size()) {
        --count;
    }
    Moment m = moment_of(stepper);
    if (count) {
        m.op = now.mark_ops[count - 1];
        return Back{m, now.marks[count - 1].id};
    }
    const run::FrameLog& before = stepper.last_frame();
    if (before.period == now.period || before.marks.empty()) {
        return std::nullopt;
    }
    m.frame = before.period;
    m.op = before.mark_ops.back();
    return Back{m, before.marks.back().id};
}

std::optional<Back> back_one_frame(const run::Stepper& stepper) {
    const run::FrameLog& before = stepper.last_frame();
    if (before.period == stepper.frame().period) {
        return std::nullopt;
    }
    Moment m = moment_of(stepper);
    m.frame = before.period;
    // The frame before may be shorter: from operation 3240 to a frame of 3200 the moment becomes
    // its last, 3200.
    m.op = std::min<uint64_t>(std::max<uint64_t>(m.op, 1), before.ops.size());
    return Back{m};
}

run::Until next_scan_line(const run::Stepper& stepper) {
    // A frame period starts with the retrace, at the start of a line.
    const pc::Ticks start = stepper.frame().start;
    const pc::Ticks into = stepper.machine().now() - start;
    // The division drops the part of the line already passed, and adding one makes the target
    // later than now even when the stepper stands exactly on a line's start.
    return run::Until::time(start + (into / pc::TICKS_PER_LINE + 1) * pc::TICKS_PER_LINE);
}

} // namespace explain
