// The events of a frame and what each one did, in the words the panels show.
#include <bit>
#include <cinttypes>
#include <fmt/format.h>

#include "explain/explain.hpp"
#include "pc/vga.hpp"
#include "run/scancodes.hpp"

namespace explain {

namespace {

// Bus operations carry linear addresses; page_byte() subtracts this base to get an offset into the
// VGA window.
constexpr uint32_t WINDOW_BASE = vga::VGA_WINDOW_BASE;
constexpr int ROW_BYTES = pc::FRAME_WIDTH / 8; // 8 pixels a byte

// Plane 3 comes first, so a mask of 5 reads "0101" and the rightmost digit is plane 0.
std::string planes(uint8_t mask) {
    std::string text;
    for (int p = 3; p >= 0; --p) {
        text += mask >> p & 1 ? '1' : '0';
    }
    return text;
}

// Bit 7 is written first, so the text runs in the order of the pixels on screen: 0x3C gives
// "00111100", its ones being pixels 2 to 5.
std::string byte_bits(uint8_t value) {
    std::string text;
    for (int b = 7; b >= 0; --b) {
        text += value >> b & 1 ? '1' : '0';
    }
    return text;
}

std::string place(const PageByte& b) { return fmt::format("page 0x{:04X} row {} byte {}", b.segment, b.row, b.byte); }

// Plane 0's latch is the low byte and is printed first, the same order in which details() unpacks
// the latches.
std::string latch_bytes(uint32_t latches) {
    return fmt::format("{:02X} {:02X} {:02X} {:02X}", latches & 0xFF, latches >> 8 & 0xFF, latches >> 16 & 0xFF,
                       latches >> 24);
}

// Pixels (bit 7 leftmost) as "pixels 2-7" or "pixels 0, 3-4"; 8 * byte added.
std::string pixel_list(uint8_t bits, int byte) {
    std::string text;
    // The loop has no step of its own: each pass moves b past one clear pixel or past a whole run
    // of set ones. For bits 0x98 and byte 2, the runs are 0 and 3-4, which gives "16, 19-20".
    for (int b = 0; b < 8;) {
        if (!(bits >> (7 - b) & 1)) {
            ++b;
            continue;
        }
        int e = b;
        // The bound is tested before the shift, so a run that reaches pixel 7 stops there and the
        // shift count never goes negative.
        while (e + 1 < 8 && bits >> (7 - (e + 1)) & 1) {
            ++e;
        }
        text += text.empty() ? "" : ", ";
        text += e == b ? fmt::format("{}", 8 * byte + b) : fmt::format("{}-{}", 8 * byte + b, 8 * byte + e);
        b = e + 1;
    }
    return text;
}

const char* pixel_word(uint8_t bits) { return std::popcount(static_cast<unsigned>(bits)) == 1 ? "pixel" : "pixels"; }

// The index last selected on a port's index register, looking back in the log.
std::optional<uint8_t> selected_index(const run::FrameLog& log, size_t before, uint32_t index_port) {
    // The decrement inside the test starts the search at the operation just before `before` and
    // ends it after index 0 without using a wrapped index, so an empty range is fine.
    for (size_t i = before; i-- > 0;) {
        const pc::BusOperation& op = log.ops[i];
        if (op.kind == pc::BusKind::port_write && op.address == index_port) {
            // A word written to the index port has the index in its low byte and the data in its
            // high byte; the cast keeps the index alone.
            return static_cast<uint8_t>(op.value);
        }
    }
    return std::nullopt;
}

// A register that describe_register_write() has no words for still gets a line, with its raw index
// and value.
std::string register_value(Block block, uint8_t index, uint8_t value) {
    if (auto named = describe_register_write(block, index, value)) {
        return *std::move(named);
    }
    return fmt::format("register 0x{:02X} <- 0x{:02X}", index, value);
}

std::string describe_port_write(const run::FrameLog& log, size_t index) {
    const pc::BusOperation& op = log.ops[index];
    const auto low = static_cast<uint8_t>(op.value);
    // Only meaningful for a word write, where the high byte goes to the port after the addressed
    // one.
    const auto high = static_cast<uint8_t>(op.value >> 8);
    // Serves both ports of an index and data pair. A word to the index port does both jobs at
    // once: 0x0F02 selects register 2 and writes 0x0F to it. A byte there only selects, and a
    // write to the data port needs the log to tell which register it reaches.
    const auto indexed = [&](Block block, uint32_t index_port) -> std::string {
        const char* name = block_name(block);
        if (op.address == index_port) {
            if (op.word) {
                return fmt::format("{} {}", name, register_value(block, low, high));
            }
            return fmt::format("{} index <- 0x{:02X}", name, low);
        }
        if (const auto selected = selected_index(log, index, index_port)) {
            return fmt::format("{} {}", name, register_value(block, *selected, low));
        }
        // The log holds one period only, so a selection made earlier cannot be found here; the
        // text says so rather than naming a register.
        return fmt::format("{} data <- 0x{:02X} (to the register selected before this frame)", name, low);
    };
    switch (op.address) {
    case vga::SEQ_INDEX:
    case vga::SEQ_DATA: return indexed(Block::sequencer, vga::SEQ_INDEX);
    case vga::GC_INDEX:
    case vga::GC_DATA: return indexed(Block::graphics, vga::GC_INDEX);
    case vga::CRTC_INDEX:
    case vga::CRTC_DATA: return indexed(Block::crtc, vga::CRTC_INDEX);
    case vga::DAC_WRITE_INDEX:
        return op.word ? fmt::format("DAC write index <- {}, then red <- {}", low, high)
                       : fmt::format("DAC write index <- {}", low);
    case vga::DAC_DATA: return fmt::format("DAC data <- {} (the next of red, green, blue)", low);
    default:
        return op.word ? fmt::format("port 0x{:03X} <- word 0x{:04X}", op.address, op.value)
                       : fmt::format("port 0x{:03X} <- 0x{:02X}", op.address, low);
    }
}

std::string describe_port_read(const pc::BusOperation& op) {
    if (op.address == vga::INPUT_STATUS_1) {
        // Retrace is tested first because the display is inactive during retrace too; with the
        // tests swapped, a poll in retrace would read as blanking.
        return fmt::format("Input Status #1 -> 0x{:02X} ({})", op.value,
                           op.value & vga::STATUS_VERTICAL_RETRACE
                               ? "vertical retrace"
                               : (op.value & vga::STATUS_DISPLAY_INACTIVE ? "blanking" : "display active"));
    }
    if (op.address == vga::KEYBOARD_DATA) {
        return fmt::format("keyboard data (port 0x60) -> 0x{:02X}{}", op.value,
                           op.value == run::SPACE_MAKE ? " (Space pressed)" : "");
    }
    return fmt::format("port 0x{:03X} -> 0x{:02X}", op.address, op.value);
}

} // namespace

// Expects an address inside the VGA window, as the offset is cut to 16 bits with no check. An
// offset of 2 * ROW_BYTES + 5 into a page is row 2, byte 5.
PageByte page_byte(uint32_t linear_address) {
    PageByte b;
    b.offset = static_cast<uint16_t>(linear_address - WINDOW_BASE);
    const bool upper = b.offset & vga::PAGE_1_OFFSET; // page 1 is the window's upper half
    b.segment = upper ? vga::PAGE_1 : vga::PAGE_0;
    const int in_page = b.offset - (upper ? vga::PAGE_1_OFFSET : vga::PAGE_0_OFFSET);
    b.row = in_page / ROW_BYTES;
    b.byte = in_page % ROW_BYTES;
    return b;
}

// Scans from the first mark and stops at the first one that begins later, so mark_ops must be in
// ascending order. When several marks share an operation the last one wins. Before the period's
// first mark, the mark left open from before counts, and 0xFF stands for none.
uint8_t mark_at(const run::FrameLog& log, size_t index) {
    // marks[i] is in effect from operation mark_ops[i] on.
    uint8_t id = log.open_mark ? log.open_mark->id : 0xFF;
    for (size_t m = 0; m < log.marks.size() && m < log.mark_ops.size(); ++m) {
        if (log.mark_ops[m] > index) {
            break;
        }
        id = log.marks[m].id;
    }
    return id;
}

// Operation `index` of the frame, under the mark `mark`.
Event make_event(const run::FrameLog& log, size_t index, uint8_t mark) {
    Event e;
    e.index = index;
    e.op = log.ops[index];
    e.kind = run::op_kind(e.op);
    e.since_start = e.op.at - log.start;
    // An operation's time stamp is its end, so it lasts from the previous one's end, or from the
    // period's start for the first. With a start of 1000 and stamps 1040 and 1055, the durations
    // are 40 and 15.
    e.duration = e.op.at - (index ? log.ops[index - 1].at : log.start);
    e.mark = mark;
    e.source = source_line(e.op);
    return e;
}

Event event_at(const run::FrameLog& log, size_t index) { return make_event(log, index, mark_at(log, index)); }

// Walks operations and marks side by side, so the marks are passed once for the whole frame
// instead of being searched again for each operation as event_at() does. Both must choose the same
// mark for an operation.
std::vector<Event> frame_events(const run::FrameLog& log) {
    std::vector<Event> events;
    events.reserve(log.ops.size());
    uint8_t id = log.open_mark ? log.open_mark->id : 0xFF;
    size_t next_mark = 0;
    for (size_t i = 0; i < log.ops.size(); ++i) {
        // A loop rather than a single test, since several marks can fall before the same
        // operation; the last of them is the one in effect.
        while (next_mark < log.marks.size() && log.mark_ops[next_mark] <= i) {
            id = log.marks[next_mark++].id;
        }
        events.push_back(make_event(log, i, id));
    }
    return events;
}

std::string describe_mark(const pc::Mark& mark) {
    const run::MarkInfo& info = run::mark_info(mark.id);
    std::string text = info.name;
    // A segment is shown in hexadecimal, as place() shows pages, and other numbers in decimal.
    const auto number = [](const char* name, run::MarkNumber shown, uint16_t value) {
        return shown == run::MarkNumber::segment ? fmt::format("{} 0x{:04X}", name, value)
                                                 : fmt::format("{} {}", name, value);
    };
    // Appended piece by piece: GCC 12 at -O3 warns of overlapping copies
    // (-Wrestrict) in a string's operator+ on a temporary, where there are none.
    if (info.a) {
        text += ' ';
        text += number(info.a, info.a_shown, mark.a);
    }
    if (info.b) {
        text += ", ";
        text += number(info.b, info.b_shown, mark.b);
    }
    return text;
}

// The index must be that of an operation in the log; it is not checked. Besides the worded line,
// this fills the fields that hold the same facts as values, and it looks at neighbouring
// operations to pair the two halves of a copy.
Details details(const run::FrameLog& log, size_t index) {
    Details d;
    d.event = event_at(log, index);
    const pc::BusOperation& op = d.event.op;
    d.title = run::op_kind_name(d.event.kind);
    std::string during;
    // Searches from the end for the latest mark at or before the operation. The whole mark is
    // needed here, for its numbers, where mark_at() gives only its id.
    for (size_t m = log.marks.size(); m-- > 0;) {
        if (log.mark_ops[m] <= index) {
            during = describe_mark(log.marks[m]);
            break;
        }
    }
    if (during.empty() && log.open_mark) {
        during = describe_mark(*log.open_mark);
    }
    d.where = fmt::format("{:.1f} us into the frame, line {}, dot {}",
                          static_cast<double>(d.event.since_start) / pc::TICKS_PER_US, op.line, op.dot);
    if (!during.empty()) {
        d.where += ", during " + during;
    }
    d.issued_by = source_name(d.event.source);
    for (int p = 0; p < 4; ++p) {
        d.latches[p] = static_cast<uint8_t>(op.latches >> 8 * p);
    }
    d.map_mask = op.planes;
    d.bit_mask = op.bit_mask;
    d.function = op.function;
    switch (d.event.kind) {
    case run::OpKind::copy_read:
    case run::OpKind::plane_read: {
        d.has_latches = true;
        d.source = page_byte(op.address);
        // A copy is a read followed directly by a write, so the next operation tells where the
        // latches go. The read may be the last in the log so far, and then the destination stays
        // unset.
        if (d.event.kind == run::OpKind::copy_read && index + 1 < log.ops.size() &&
            run::op_kind(log.ops[index + 1]) == run::OpKind::copy_write) {
            d.destination = page_byte(log.ops[index + 1].address);
        }
        d.line = fmt::format("read {} -> latches {}", place(*d.source), latch_bytes(op.latches));
        break;
    }
    case run::OpKind::copy_write: {
        d.has_latches = true;
        d.destination = page_byte(op.address);
        // The other half of the pairing: the source is known only when the operation just before
        // is the copy's read in this same log.
        if (index > 0 && run::op_kind(log.ops[index - 1]) == run::OpKind::copy_read) {
            d.source = page_byte(log.ops[index - 1].address);
        }
        d.line = fmt::format("latches -> {}, Map Mask {}", place(*d.destination), planes(op.planes));
        break;
    }
    case run::OpKind::plane_write: {
        d.destination = page_byte(op.address);
        // Write mode 0 with rotate 0 and no set/reset, as the mode set leaves
        // them: where Bit Mask is 1 each enabled plane takes the CPU byte combined
        // with its latch; replace forces both kinds of bit, AND only the zeros,
        // OR only the ones, XOR flips where the CPU byte has ones.
        const auto cpu = static_cast<uint8_t>(op.value);
        const uint8_t mask = op.bit_mask;
        std::string plane_names;
        for (int p = 0; p < 4; ++p) {
            if (!(op.planes >> p & 1)) {
                continue;
            }
            const uint8_t latch = d.latches[p];
            uint8_t set = 0;
            uint8_t cleared = 0;
            // With CPU byte 0xF0 and Bit Mask 0x3C, replace sets 0x30 and clears 0x0C, AND only
            // clears 0x0C, and OR only sets 0x30. These are the pixels forced, whether or not they
            // already had that value. Only XOR looks at the latch: with latch 0x20 it sets 0x10
            // and clears 0x20.
            switch (op.function & 3) {
            case 0: set = cpu & mask, cleared = ~cpu & mask; break;
            case 1: cleared = ~cpu & mask; break;
            case 2: set = cpu & mask; break;
            default: set = cpu & mask & ~latch, cleared = cpu & mask & latch; break;
            }
            d.pixels_set[p] = set;
            d.pixels_cleared[p] = cleared;
            plane_names += plane_names.empty() ? fmt::format("{}", p) : fmt::format(", {}", p);
        }
        const std::string combined = (op.function & 3) == 0
                                         ? fmt::format("0x{:02X}", cpu)
                                         : fmt::format("0x{:02X} {} latches", cpu, function_name(op.function));
        d.line = fmt::format("write {} -> {}, Map Mask {}, Bit Mask {}", combined, place(*d.destination),
                             planes(op.planes), byte_bits(mask));
        // The added bit 4 is a stop: with no plane enabled the count is 4, which fails the tests
        // below before it can index the plane arrays. A mask of 0x0C gives plane 2.
        const int first = std::countr_zero(static_cast<unsigned>(op.planes | 0x10));
        const int enabled = std::popcount(static_cast<unsigned>(op.planes & vga::MAP_MASK_ALL));
        const char* which = enabled == 1 ? "plane" : "planes";
        // Replace, AND and OR depend only on the CPU byte and the Bit Mask, so the lowest enabled
        // plane's pixels stand for those of every enabled plane.
        if (first < 4 && d.pixels_set[first]) {
            d.line += fmt::format(": sets {} {} of {} {}", pixel_word(d.pixels_set[first]),
                                  pixel_list(d.pixels_set[first], d.destination->byte), which, plane_names);
        }
        if (first < 4 && d.pixels_cleared[first]) {
            // The colon opens the list only if no "sets" part came before. CPU byte 0xF0 with Bit
            // Mask 0x3C, replacing in byte 0 of plane 0, ends ": sets pixels 2-3 of plane 0,
            // clears pixels 4-5 of plane 0".
            d.line += fmt::format("{} {} {} of {} {}", d.pixels_set[first] ? ", clears" : ": clears",
                                  pixel_word(d.pixels_cleared[first]),
                                  pixel_list(d.pixels_cleared[first], d.destination->byte), which, plane_names);
        }
        break;
    }
    case run::OpKind::status_read:
    case run::OpKind::other_read: d.line = describe_port_read(op); break;
    // Takes the log and the index instead of the operation alone, because a data port write is
    // worded from an earlier index write.
    default: d.line = describe_port_write(log, index); break;
    }
    return d;
}

} // namespace explain
