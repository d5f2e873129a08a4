// Display memory: the four planes, the latches and the write modes.
//
// The latched copy. Every CPU read of display memory loads each plane's byte at
// that address into the plane's latch, all four at once, although the CPU sees at
// most one of them. In write mode 1 a CPU write ignores its data and stores the
// latches into the planes Map Mask enables. So a read from one address and a write
// to another, such as one movsb, copies all four planes of that byte in a single
// pair of bus cycles: eight pixels of 16 colours for the price of one byte. Write
// mode 0 mixes the latches in too, through the function (AND, OR, XOR) and the
// bit mask, whose clear bits keep the latch's pixel.
#include "pc/machine.hpp"

#include <algorithm>
#include <cstring>

namespace pc {

using namespace vga;

namespace {

// A byte repeated into all four planes.
constexpr uint32_t all_planes(uint8_t value) { return value * 0x01010101u; }

// Bit p of a 4-bit plane set becomes byte p = 0xFF.
constexpr std::array<uint32_t, 16> PLANE_BYTES = [] {
    std::array<uint32_t, 16> table{};
    for (int planes = 0; planes < 16; ++planes) {
        for (int p = 0; p < 4; ++p) {
            if (planes & (1 << p)) {
                table[planes] |= 0xFFu << (8 * p);
            }
        }
    }
    return table;
}();
constexpr uint32_t plane_bytes(uint8_t planes) { return PLANE_BYTES[planes & 0x0F]; }
static_assert(plane_bytes(0x05) == 0x00FF00FF && all_planes(0x81) == 0x81818181);

constexpr uint8_t rotate_right(uint8_t value, uint8_t count) {
    return static_cast<uint8_t>(value >> count | value << (8 - count));
}

} // namespace

uint8_t Machine::read_memory(uint16_t segment, uint16_t offset) {
    advance(cost_.memory_read);
    ++counters_.memory_reads;
    const uint32_t linear = (uint32_t{segment} << 4) + offset;
    const uint8_t value = load(linear - VGA_WINDOW_BASE);
    if (observer_) [[unlikely]] {
        report(BusKind::memory_read, linear, value);
    }
    return value;
}

uint8_t Machine::load(uint32_t address) {
    if (address >= VGA_WINDOW_SIZE) {
        return 0xFF; // no memory of ours answers
    }
    latches_ = vram_[address];
    if (gc_.read_mode == 0) {
        return static_cast<uint8_t>(latches_ >> (8 * gc_.read_map));
    }
    // Read mode 1, colour compare: a bit is set where every plane that counts
    // holds the colour compare register's bit for that plane.
    const uint32_t differ = (latches_ ^ plane_bytes(gc_.color_compare)) & plane_bytes(gc_.color_dont_care);
    return static_cast<uint8_t>(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
}

void Machine::write_memory(uint16_t segment, uint16_t offset, uint8_t value) {
    advance(cost_.memory_write);
    ++counters_.memory_writes;
    const uint32_t linear = (uint32_t{segment} << 4) + offset;
    const uint32_t address = linear - VGA_WINDOW_BASE;
    if (address < VGA_WINDOW_SIZE) {
        if (gc_.write_mode == GC_WRITE_MODE_1) { // the latched copy's half, kept short
            uint32_t& cell = vram_[address];
            const uint32_t planes = plane_bytes(seq_.map_mask);
            cell = (cell & ~planes) | (latches_ & planes);
        } else {
            store(address, value);
        }
    }
    if (observer_) [[unlikely]] {
        report(BusKind::memory_write, linear, value);
    }
}

namespace {

// What a run of latched copies with every plane enabled does to display memory:
// word i of `to` receives word i of `from` as it stands once the words before it
// have been written, as rep movsb moves one byte after another. Where the target
// starts inside the source, ahead of it, each word read was written distance
// words before, so the first distance words repeat; the composer's row copies
// make every row this way from the row above.
void copy_forward(uint32_t* to, const uint32_t* from, uint32_t count) {
    if (to <= from || to >= from + count) { // what memmove does is the same then
        std::memmove(to, from, count * sizeof(uint32_t));
        return;
    }
    const auto chunk = static_cast<uint32_t>(to - from);
    for (uint32_t done = 0; done < count; done += chunk) {
        std::memcpy(to + done, from + done, std::min(chunk, count - done) * sizeof(uint32_t));
    }
}

} // namespace

void Machine::copy_memory(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
    const uint32_t base = (uint32_t{segment} << 4) - VGA_WINDOW_BASE;
    const Ticks pair_cost = cost_.memory_read + cost_.memory_write;
    uint32_t done = 0;
    while (done < count) {
        // Watched, every pair goes the ordinary way, so that each is reported.
        if (gc_.write_mode == GC_WRITE_MODE_1 && !observer_) {
            // The latched copy in runs: as many pairs as keep both addresses
            // inside the window without wrapping at 64 KiB, and as end before
            // the next beam event, so that no row is scanned and no frame is
            // delivered in the middle of a run.
            const auto source_offset = static_cast<uint16_t>(from + done);
            const auto target_offset = static_cast<uint16_t>(to + done);
            const uint32_t source = base + source_offset;
            const uint32_t target = base + target_offset;
            // An event already due (a row start at the very tick of a mode set)
            // runs at the next operation's start: that pair goes the ordinary way.
            uint32_t run = 0;
            if (source < VGA_WINDOW_SIZE && target < VGA_WINDOW_SIZE && now_ < next_event_) {
                run = std::min({count - done, VGA_WINDOW_SIZE - source, VGA_WINDOW_SIZE - target,
                                0x10000u - source_offset, 0x10000u - target_offset});
                // Pairs 1 to k end before the event while now + k * cost < next.
                // Only a run that the event cuts short needs the division, and
                // as the event is at most a frame away it fits in 32 bits, where
                // it is several times quicker than in 64.
                const Ticks room = next_event_ - now_ - 1;
                if (static_cast<Ticks>(run) * pair_cost > room) {
                    run = room <= UINT32_MAX ? static_cast<uint32_t>(room) / static_cast<uint32_t>(pair_cost)
                                             : static_cast<uint32_t>(room / pair_cost);
                }
            }
            if (run > 0) {
                const uint32_t planes = plane_bytes(seq_.map_mask);
                if (planes == 0xFFFFFFFF) {
                    copy_forward(&vram_[target], &vram_[source], run);
                } else {
                    for (uint32_t i = 0; i < run; ++i) {
                        uint32_t& cell = vram_[target + i];
                        cell = (cell & ~planes) | (vram_[source + i] & planes);
                    }
                }
                // The last pair's read loaded the latches. Only that pair's own
                // write came after it, to the same word only if from == to,
                // where it wrote the word back unchanged.
                latches_ = vram_[source + run - 1];
                now_ += static_cast<Ticks>(run) * pair_cost;
                counters_.memory_reads += run;
                counters_.memory_writes += run;
                done += run;
                continue;
            }
        }
        // Anything else, one pair the ordinary way: other write modes, addresses
        // outside the window or at its wrap, and the pair during which the beam
        // does something.
        write_memory(segment, static_cast<uint16_t>(to + done),
                     read_memory(segment, static_cast<uint16_t>(from + done)));
        ++done;
    }
}

void Machine::store(uint32_t address, uint8_t value) {
    uint32_t& cell = vram_[address];
    const uint32_t latch = latches_;
    const uint32_t planes = plane_bytes(seq_.map_mask);
    uint32_t data;
    uint32_t mask = all_planes(gc_.bit_mask);
    switch (gc_.write_mode) {
    case GC_WRITE_MODE_1: // the latches, untouched by data, function or bit mask
        cell = (cell & ~planes) | (latch & planes);
        return;
    case GC_WRITE_MODE_0: { // rotated CPU byte, or set/reset where enabled
        const uint32_t enabled = plane_bytes(gc_.enable_set_reset);
        data = all_planes(rotate_right(value, gc_.rotate_count));
        data = (data & ~enabled) | (plane_bytes(gc_.set_reset) & enabled);
        break;
    }
    case GC_WRITE_MODE_2: // bit p of the CPU byte fills plane p
        data = plane_bytes(value & MAP_MASK_ALL);
        break;
    default: // GC_WRITE_MODE_3: set/reset as data, the rotated CPU byte narrowing the bit mask
        data = plane_bytes(gc_.set_reset);
        mask &= all_planes(rotate_right(value, gc_.rotate_count));
        break;
    }
    switch (gc_.function) {
    case 1: data &= latch; break;
    case 2: data |= latch; break;
    case 3: data ^= latch; break;
    default: break; // replace
    }
    data = (data & mask) | (latch & ~mask);
    cell = (cell & ~planes) | (data & planes);
}

uint8_t Machine::plane_byte(int plane, uint16_t address) const {
    if (plane < 0 || plane > 3) {
        return 0;
    }
    return static_cast<uint8_t>(vram_[address] >> (8 * plane));
}

void Machine::set_plane_byte(int plane, uint16_t address, uint8_t value) {
    if (plane < 0 || plane > 3) {
        return;
    }
    const int shift = 8 * plane;
    vram_[address] = (vram_[address] & ~(0xFFu << shift)) | uint32_t{value} << shift;
}

uint8_t Machine::latch(int plane) const {
    if (plane < 0 || plane > 3) {
        return 0;
    }
    return static_cast<uint8_t>(latches_ >> (8 * plane));
}

} // namespace pc
