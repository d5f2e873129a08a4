// A write's data path and a pixel's chain, from the operations a stepper logged.
#include "explain/chain.hpp"

#include <bit>
#include <fmt/format.h>

#include "pc/vga.hpp"

namespace explain {

namespace {

// Bytes in one row of one plane, at one bit per pixel: 320 / 8 = 40.
constexpr int ROW_BYTES = pc::FRAME_WIDTH / 8;
// Indexed by the function field masked to 0 to 3, so the order must match the cases of
// plane_result's switch: 1 AND, 2 OR, 3 XOR.
constexpr const char* FUNCTION_NAMES[] = {"replace", "AND", "OR", "XOR"};
constexpr size_t MAX_LINKS = 512; // two a row, back to row 0, and a few more

bool is_memory(const pc::BusOperation& op) {
    return op.kind == pc::BusKind::memory_read || op.kind == pc::BusKind::memory_write;
}

// Walks the two logs backwards from just before `from`: this frame's operations,
// then the frame before's.
class Backwards {
public:
    // `from` itself is never returned: next() steps back before it hands anything out, so a log's
    // size is a valid start and gives its last operation first. The stepper is held by reference
    // and must outlive the walk.
    Backwards(const run::Stepper& stepper, OpRef from) : stepper_(stepper), at_(from) {}
    std::optional<OpRef> next() {
        // A loop and not an if, because the frame before may have logged no operations: its index
        // is then 0 as well, and the second turn ends the walk instead of stepping below 0.
        while (at_.index == 0) {
            // The walk ends once it has used up a log other than the current frame's. It also ends
            // when both logs carry the same period, since there is then no separate earlier frame
            // to go on to.
            if (at_.log != &stepper_.frame() || stepper_.last_frame().period == stepper_.frame().period) {
                return std::nullopt;
            }
            at_.log = &stepper_.last_frame();
            at_.index = at_.log->ops.size();
        }
        --at_.index;
        return at_;
    }

private:
    const run::Stepper& stepper_;
    OpRef at_;
};

// The end of the two logs: where a walk back from now starts.
OpRef now_of(const run::Stepper& stepper) { return {&stepper.frame(), stepper.frame().ops.size()}; }

// The four planes' bytes are packed with plane 0 lowest: from 0x44332211, plane 2 is 0x33.
uint8_t plane_of(uint32_t bytes, int plane) { return static_cast<uint8_t>(bytes >> 8 * plane); }

// Only the low three bits of count matter. 0x81 rotated by 1 is 0x40 from the right shift, with
// the bit that fell out coming back at the top: 0xC0.
uint8_t rotate_right(uint8_t value, uint8_t count) {
    count &= 7;
    return static_cast<uint8_t>(count ? (value >> count | value << (8 - count)) : value);
}

// What a write mode 0 or 1 write puts into plane p (enabled or not), as the VGA computes it.
struct PlaneResult {
    // The CPU byte after Data Rotate and Set/Reset, before the latch has any part in it.
    uint8_t data;
    // The data after the function has joined it with the latch, before Bit Mask.
    uint8_t combined;
    // The byte after Bit Mask, which the plane holds afterwards if Map Mask enables it.
    uint8_t result;
};
// Any mode other than 1 is worked out as mode 0, so callers must first rule out modes 2 and 3, by
// handled_write() or by a test of their own. Example: latch F0, data 3C, XOR gives combined CC;
// with Bit Mask 0F the result is 0C | F0 = FC.
PlaneResult plane_result(const pc::BusOperation& op, int p) {
    const uint8_t latch = plane_of(op.latches, p);
    if (op.write_mode == vga::GC_WRITE_MODE_1) {
        return {latch, latch, latch};
    }
    uint8_t data = rotate_right(static_cast<uint8_t>(op.value), op.rotate_count);
    // Set/Reset replaces the rotated CPU byte for this plane alone, with its own bit repeated
    // eight times. With enable 0010 and value 0010, plane 1 gets FF while the other three still
    // get the CPU byte.
    if (op.enable_set_reset >> p & 1) {
        data = op.set_reset >> p & 1 ? 0xFF : 0x00;
    }
    uint8_t combined = data;
    switch (op.function & 3) {
    case 1: combined = data & latch; break;
    case 2: combined = data | latch; break;
    case 3: combined = data ^ latch; break;
    default: break;
    }
    // Bit by bit: a 1 in Bit Mask takes the function's result, a 0 keeps the latch. The kept bits
    // are the latch's and not the memory's, so they match the byte written over only if the
    // latches were loaded from that address.
    const auto result = static_cast<uint8_t>((combined & op.bit_mask) | (latch & ~op.bit_mask));
    return {data, combined, result};
}

// The writes plane_result() can work out. Modes 2 and 3 use the CPU byte differently and are left
// to the callers to stop at.
bool handled_write(const pc::BusOperation& op) {
    return op.kind == pc::BusKind::memory_write &&
           (op.write_mode == vga::GC_WRITE_MODE_0 || op.write_mode == vga::GC_WRITE_MODE_1);
}

// The planes' bytes at an address just before `from`, as far as the logs tell.
void bytes_before(const run::Stepper& stepper, OpRef from, uint32_t address, std::array<uint8_t, 4>& bytes,
                  uint8_t& known) {
    // A bit per plane: a byte in `bytes` means something only where its bit is set here. The walk
    // stops as soon as all four are found, and may end with fewer when the logs run out.
    known = 0;
    Backwards back(stepper, from);
    while (known != 0x0F) {
        const std::optional<OpRef> at = back.next();
        if (!at) {
            return;
        }
        const pc::BusOperation& op = at->op();
        if (!is_memory(op) || op.address != address) {
            continue;
        }
        // A read loaded every latch with what was there; a write decided its planes.
        const uint8_t planes = op.kind == pc::BusKind::memory_read ? 0x0F : (handled_write(op) ? op.planes : 0);
        for (int p = 0; p < 4; ++p) {
            // The walk runs from newest to oldest, so the first operation that settles a plane is
            // the one that counts; an older one must not overwrite it.
            if ((planes >> p & 1) && !(known >> p & 1)) {
                bytes[p] = op.kind == pc::BusKind::memory_read ? plane_of(op.latches, p) : plane_result(op, p).result;
                known |= static_cast<uint8_t>(1 << p);
            }
        }
        // Such a write may have changed planes still unknown, so anything older could be out of
        // date. Planes already found came from later operations and stay valid.
        if (op.kind == pc::BusKind::memory_write && !handled_write(op)) {
            return; // write modes 2 and 3 are not followed
        }
    }
}

// Plane 3 comes first, as the mask is written in binary: 0x05 gives "0101".
std::string planes_text(uint8_t mask) {
    std::string text;
    for (int p = 3; p >= 0; --p) {
        text += mask >> p & 1 ? '1' : '0';
    }
    return text;
}

// Plane numbers in rising order: 0x05 gives "0, 2", and an empty mask gives an empty string.
std::string plane_list(uint8_t mask) {
    std::string text;
    for (int p = 0; p < 4; ++p) {
        if (mask >> p & 1) {
            text += (text.empty() ? "" : ", ") + std::to_string(p);
        }
    }
    return text;
}

std::string bytes_text(const std::array<uint8_t, 4>& bytes, uint8_t known = 0x0F) {
    std::string text;
    for (int p = 0; p < 4; ++p) {
        text += p ? " " : "";
        text += known >> p & 1 ? fmt::format("{:02X}", bytes[p]) : "??";
    }
    return text;
}

std::string place_text(const PageByte& b) {
    return fmt::format("page 0x{:04X} row {} byte {}", b.segment, b.row, b.byte);
}

// "op 1234 of frame 220, 1180.2 us, line 37 dot 410, render/compose.cpp:48"
std::string when_text(OpRef ref) {
    const pc::BusOperation& op = ref.op();
    // Operations are numbered from 1 for the reader though the log's index starts at 0; the time
    // counts from the start of the operation's own frame.
    std::string text = fmt::format("op {} of frame {}, {:.1f} us, line {} dot {}", ref.index + 1, ref.log->period,
                                   static_cast<double>(op.at - ref.log->start) / pc::TICKS_PER_US, op.line, op.dot);
    const std::string source = source_name(source_line(op));
    return source.empty() ? text : text + ", " + source;
}

} // namespace

std::optional<DataPath> data_path(const run::Stepper& stepper, OpRef write) {
    const pc::BusOperation& op = write.op();
    if (!handled_write(op)) {
        return std::nullopt;
    }
    DataPath d;
    d.write = write;
    d.write_mode = op.write_mode;
    d.cpu = static_cast<uint8_t>(op.value);
    d.rotate_count = op.rotate_count & 7;
    d.rotated = rotate_right(d.cpu, d.rotate_count);
    d.enable_set_reset = op.enable_set_reset & 0x0F;
    d.set_reset = op.set_reset & 0x0F;
    d.function = op.function & 3;
    d.bit_mask = op.bit_mask;
    d.map_mask = op.planes & 0x0F;
    // The old bytes come from the logs and not from the latches, because the latches may have been
    // loaded from another address, as in a copy from one place to another.
    bytes_before(stepper, write, op.address, d.before, d.known_before);
    for (int p = 0; p < 4; ++p) {
        d.latches[p] = plane_of(op.latches, p);
        // Worked out for all four planes, so the stages can show what a plane would have received
        // even when Map Mask keeps it from being written.
        const PlaneResult r = plane_result(op, p);
        d.data[p] = r.data;
        d.combined[p] = r.combined;
        // A written plane is known whatever was there before, while an unwritten one is known only
        // if its old byte was. With Map Mask 0101 and known_before 0010, planes 0 to 2 are known
        // afterwards and plane 3 is not.
        if (d.map_mask >> p & 1) {
            d.after[p] = r.result;
            d.known_after |= static_cast<uint8_t>(1 << p);
        } else if (d.known_before >> p & 1) {
            d.after[p] = d.before[p];
            d.known_after |= static_cast<uint8_t>(1 << p);
        }
    }
    return d;
}

DataPathText data_path_text(const DataPath& d) {
    DataPathText t;
    t.stages.push_back("planes before: " + bytes_text(d.before, d.known_before) + " (plane 0 to 3)");
    t.stages.push_back("latches: " + bytes_text(d.latches) + " (loaded by the last read)");
    if (d.write_mode == vga::GC_WRITE_MODE_1) {
        t.stages.push_back(fmt::format("write mode 1: each plane takes its latch; the CPU byte 0x{:02X}, the "
                                       "function and Bit Mask are not used",
                                       d.cpu));
    } else {
        std::string data = fmt::format("write mode 0: CPU byte 0x{:02X}, Data Rotate {}", d.cpu, d.rotate_count);
        if (d.rotate_count) {
            data += fmt::format(" -> 0x{:02X}", d.rotated);
        }
        data += d.enable_set_reset ? ", Set/Reset for planes " + plane_list(d.enable_set_reset) : ", no Set/Reset";
        t.stages.push_back(data);
        // Indexing the names is in range because data_path() cut the function down to two bits.
        t.stages.push_back(fmt::format("function {}: {} -> {}", FUNCTION_NAMES[d.function],
                                       d.function ? std::string("data ") + FUNCTION_NAMES[d.function] + " latch"
                                                  : std::string("data as it is"),
                                       bytes_text(d.combined)));
        t.stages.push_back(fmt::format("Bit Mask {:08b}: {}", d.bit_mask,
                                       d.bit_mask == 0xFF   ? "every bit from the function"
                                       : d.bit_mask == 0x00 ? "every bit from the latch"
                                                            : "bits set from the function, the others from the latch"));
    }
    t.stages.push_back(fmt::format("Map Mask {}: {}", planes_text(d.map_mask),
                                   d.map_mask == 0x0F
                                       ? std::string("all four planes written")
                                       : "plane" + std::string(std::popcount(d.map_mask) == 1 ? " " : "s ") +
                                             plane_list(d.map_mask) + " written, the others keep theirs"));
    t.stages.push_back("planes after: " + bytes_text(d.after, d.known_after));

    if (d.write_mode == vga::GC_WRITE_MODE_1 && d.map_mask == 0x0F) {
        t.notes.push_back("A latched copy moves four planes a byte at a time: the read before loaded all four "
                          "latches with the four planes' bytes at its address, and this write in write mode 1 puts "
                          "all four down at once, so one read and one write move 8 pixels of every plane.");
    }
    // An unknown old byte does not hold the note back, but a known one must be 0. The byte after
    // the write has to be both known and 0.
    const bool before_zero = !(d.known_before & 8) || d.before[3] == 0;
    if (d.latches[3] == 0 && before_zero && (d.known_after & 8) && d.after[3] == 0) {
        t.notes.push_back("Plane 3 holds 00 here: the figure uses colour indices 0 to 7, whose bit 3 is 0, so "
                          "nothing sets a bit of plane 3 after the mode set cleared it.");
    }
    return t;
}

std::string data_path_title(OpRef write) {
    return fmt::format("op {} of frame {}, {}", write.index + 1, write.log->period,
                       source_name(source_line(write.op())));
}

const char* const DATA_PATH_NONE = "The operation in view is no write to display memory: step to a write (or hover "
                                   "one in the plot) to see what the VGA did with it.";

std::string chain_title(const PixelChain& c) {
    return fmt::format("pixel {},{} of page 0x{:04X}: colour {}, {} step{} back", c.x, c.y, c.segment, c.colour,
                       c.links.size(), c.links.size() == 1 ? "" : "s");
}

const char* const CHAIN_NONE = "Click a pixel on the screen or on a page view: its chain of operations shows here, "
                               "back to the drawer's write, the clear or the pattern row that made it.";

const char* chain_step_name(ChainStep step) {
    switch (step) {
    case ChainStep::copy_write: return "copy-write";
    case ChainStep::copy_read: return "copy-read";
    case ChainStep::drawer_write: return "drawer-write";
    case ChainStep::clear: return "clear";
    case ChainStep::plane_write: return "plane-write";
    case ChainStep::pattern_row: return "pattern-row";
    case ChainStep::earlier: return "earlier";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "";
}

// A segment counts units of 16 bytes, so a start address of 0x8000 lies 0x800 above VGA_SEGMENT.
uint16_t shown_page(const pc::Machine& machine) {
    return static_cast<uint16_t>(vga::VGA_SEGMENT + machine.crtc().latched_start_address / 16);
}

PixelChain pixel_chain(const run::Stepper& stepper, uint16_t segment, int x, int y) {
    PixelChain chain;
    chain.segment = segment;
    chain.x = x;
    chain.y = y;
    // With 40 bytes a row, pixel 13,2 of a page 0x800 segments above VGA_SEGMENT is at 0x8000 + 80
    // + 1 = 0x8051. Its bit is 7 - 5 = 2, as bit 7 is the leftmost pixel of a byte.
    const auto offset = static_cast<uint16_t>((segment - vga::VGA_SEGMENT) * 16 + y * ROW_BYTES + x / 8);
    const int bit = 7 - x % 8;
    for (int p = 0; p < 4; ++p) {
        // Plane p supplies bit p of the colour. This reads memory as it is now, which is why the
        // walk below starts from the end of the logs.
        chain.colour |= static_cast<uint8_t>((stepper.machine().plane_byte(p, offset) >> bit & 1) << p);
    }

    // The byte being followed. It changes when the walk passes through a copy; the bit within the
    // byte does not, because a copy moves whole bytes.
    uint32_t address = vga::VGA_WINDOW_BASE + offset;
    uint8_t pending = 0x0F; // the planes whose bit of the pixel is still to be explained
    Backwards back(stepper, now_of(stepper));
    // The limit is tested once a round and a copy adds two links, so a chain with 511 links can
    // still end at 513.
    while (pending && chain.links.size() < MAX_LINKS) {
        std::optional<OpRef> at;
        while ((at = back.next())) {
            const pc::BusOperation& op = at->op();
            // Writes that touch only planes already explained are passed over. The same walker
            // serves every round, so each search goes on from where the last one stopped and never
            // looks at a later operation.
            if (op.kind == pc::BusKind::memory_write && op.address == address && (op.planes & pending)) {
                break;
            }
        }
        const PageByte place = page_byte(address);
        if (!at) {
            // Not written in these two frames.
            ChainLink link;
            link.place = place;
            link.planes = pending;
            if (place.row >= pc::FRAME_HEIGHT) {
                link.step = ChainStep::pattern_row;
                link.text = "the pattern row, " + place_text(place) +
                            ": its bytes were written at start-up from the tube image (render/pattern.cpp)";
            } else {
                link.step = ChainStep::earlier;
                link.text = place_text(place) + " was not written in this frame or the one before: it holds what "
                                                "an earlier frame (or the mode set) left there";
            }
            chain.links.push_back(link);
            break;
        }
        const pc::BusOperation& op = at->op();
        const uint8_t written = op.planes & pending;
        ChainLink link;
        link.op = *at;
        link.place = place;
        if (op.write_mode == vga::GC_WRITE_MODE_1) {
            link.step = ChainStep::copy_write;
            link.text = "latched-copy write to " + place_text(place) + ": the latches, all planes written (" +
                        when_text(*at) + ")";
            chain.links.push_back(link);
            // The latches came from the read before it.
            std::optional<OpRef> read;
            // The nearest earlier read counts whatever its address, since any read of display
            // memory reloads all four latches.
            while ((read = back.next()) && read->op().kind != pc::BusKind::memory_read) {
            }
            // The read lies before both logs, so the source is unknown and the chain ends at the
            // copy's write.
            if (!read) {
                break;
            }
            ChainLink from;
            from.step = ChainStep::copy_read;
            from.op = *read;
            from.place = page_byte(read->op().address);
            from.text = "latched-copy read of " + place_text(from.place) + ": latches " +
                        bytes_text({plane_of(read->op().latches, 0), plane_of(read->op().latches, 1),
                                    plane_of(read->op().latches, 2), plane_of(read->op().latches, 3)}) +
                        " (" + when_text(*read) + ")";
            chain.links.push_back(from);
            address = read->op().address;
            pending = written;
            continue;
        }
        // The walk ends here without a link for this write.
        if (op.write_mode != vga::GC_WRITE_MODE_0) {
            break; // write modes 2 and 3: not followed
        }
        // Write mode 0: a plane's bit is decided here where Bit Mask takes the
        // function's result and the function does not pass the latch's bit on.
        uint8_t decided = 0;
        for (int p = 0; p < 4; ++p) {
            if (!(written >> p & 1) || !(op.bit_mask >> bit & 1)) {
                continue;
            }
            const bool data_bit = plane_result(op, p).data >> bit & 1;
            const int function = op.function & 3;
            // Replace always settles the bit, AND settles it when the data bit is 0, and OR when
            // it is 1. In all three the outcome equals the data bit, so that bit can be stored as
            // the colour's.
            if (function == 0 || (function == 1 && !data_bit) || (function == 2 && data_bit)) {
                decided |= static_cast<uint8_t>(1 << p);
                link.colour_bits |= static_cast<uint8_t>(data_bit << p);
            }
        }
        // May be 0: a write that settles nothing for this pixel still gets its link, and the walk
        // goes on to older writes.
        link.planes = decided;
        // The write's registers do not tell which routine made it, so the step is named after the
        // mark in force at that point of the log.
        const uint8_t mark = mark_at(*at->log, at->index);
        link.step = mark == marks::MARK_DRAWER  ? ChainStep::drawer_write
                    : mark == marks::MARK_CLEAR ? ChainStep::clear
                                                : ChainStep::plane_write;
        const int function = op.function & 3;
        std::string what = fmt::format("{} write of 0x{:02X} to {}, Map Mask {}", FUNCTION_NAMES[function],
                                       static_cast<uint8_t>(op.value), place_text(place), planes_text(op.planes));
        if (decided) {
            std::string bits;
            for (int p = 0; p < 4; ++p) {
                if (decided >> p & 1) {
                    bits += fmt::format("{}plane {} {}", bits.empty() ? "" : ", ", p, link.colour_bits >> p & 1);
                }
            }
            what += ": decides the pixel's bit, " + bits;
        } else {
            what += ": keeps the pixel's bit as the latch had it";
        }
        link.text = what + " (" + when_text(*at) + ")";
        if (link.step == ChainStep::drawer_write) {
            link.text = "drawer's " + link.text;
        } else if (link.step == ChainStep::clear) {
            link.text = "the clear's " + link.text;
        }
        chain.links.push_back(link);
        // Settled planes leave the search: with 1111 pending and 0110 decided, 1001 goes on. Once
        // nothing is pending the loop ends.
        pending &= static_cast<uint8_t>(~decided);
        // The planes it passed on hold what the latch had: the same byte, as the
        // drawers read it just before; the walk goes on from here for them and
        // for the planes it did not write.
    }
    // Links run from the newest operation to the oldest.
    return chain;
}

} // namespace explain
