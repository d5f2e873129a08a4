// The table of registers and the words for their values.
#include "explain/registers.hpp"

#include <fmt/format.h>

#include "pc/vga.hpp"

namespace explain {

namespace {

using pc::Machine;

// Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so levels 16, 16, 16 pack to
// 0x101010. format_value unpacks Shown::levels in this same order, so the two must change
// together.
uint32_t rgb(const std::array<uint8_t, 3>& levels) {
    return static_cast<uint32_t>(levels[0] << 16 | levels[1] << 8 | levels[2]);
}

// The position is the register's two-bit code, so the order matters. Both readers mask the index
// with 3, which needs exactly four entries here.
constexpr const char* FUNCTIONS[] = {"replace", "AND", "OR", "XOR"};
// Indexed by the two-bit write mode in the same way, again masked with 3 in format_value.
constexpr const char* WRITE_MODES[] = {"CPU data", "latches to planes", "colour per plane", "set/reset"};

// The field is one bit wide, so describe_register_write masks it to 0 or 1.
constexpr uint8_t GC_READ_MODE_BITS = 1;

// Register by register, in the order the panels list them. Fields of one
// register follow one another; a register named only for its writes has no
// reader.
constexpr std::array<RegisterInfo, REGISTER_COUNT> TABLE = {{
    {Block::sequencer, NO_INDEX, "index", nullptr, 0, 8, Shown::number,
     [](const Machine& m) -> uint32_t { return m.sequencer().index; }},
    {Block::sequencer, vga::SEQ_MAP_MASK, "Map Mask", nullptr, 0, 4, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.sequencer().map_mask; }, "planes enabled for writing"},
    {Block::graphics, NO_INDEX, "index", nullptr, 0, 8, Shown::number,
     [](const Machine& m) -> uint32_t { return m.graphics().index; }},
    {Block::graphics, vga::GC_MODE, "Graphics Mode", "write mode", 0, 2, Shown::write_mode,
     [](const Machine& m) -> uint32_t { return m.graphics().write_mode; }},
    {Block::graphics, vga::GC_MODE, "Graphics Mode", "read mode", vga::GC_READ_MODE_SHIFT, GC_READ_MODE_BITS,
     Shown::number, [](const Machine& m) -> uint32_t { return m.graphics().read_mode; }},
    {Block::graphics, vga::GC_DATA_ROTATE, "Data Rotate/Function Select", "function", vga::GC_FUNCTION_SHIFT, 2,
     Shown::function, [](const Machine& m) -> uint32_t { return m.graphics().function; }},
    {Block::graphics, vga::GC_DATA_ROTATE, "Data Rotate/Function Select", "rotate", 0, 3, Shown::number,
     [](const Machine& m) -> uint32_t { return m.graphics().rotate_count; }},
    {Block::graphics, vga::GC_BIT_MASK, "Bit Mask", nullptr, 0, 8, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.graphics().bit_mask; },
     "bits from the CPU side, the rest from the latches"},
    {Block::graphics, vga::GC_SET_RESET, "Set/Reset", nullptr, 0, 4, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.graphics().set_reset; }},
    {Block::graphics, vga::GC_ENABLE_SET_RESET, "Enable Set/Reset", nullptr, 0, 4, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.graphics().enable_set_reset; }},
    {Block::graphics, vga::GC_READ_MAP, "Read Map Select", nullptr, 0, 2, Shown::number,
     [](const Machine& m) -> uint32_t { return m.graphics().read_map; }},
    {Block::graphics, vga::GC_COLOR_COMPARE, "Color Compare", nullptr, 0, 4, Shown::bits, nullptr},
    {Block::graphics, vga::GC_MISC, "Miscellaneous", nullptr, 0, 8, Shown::hex, nullptr},
    {Block::graphics, vga::GC_COLOR_DONT_CARE, "Color Don't Care", nullptr, 0, 4, Shown::bits, nullptr},
    {Block::crtc, NO_INDEX, "index", nullptr, 0, 8, Shown::number,
     [](const Machine& m) -> uint32_t { return m.crtc().index; }},
    // The start address is two registers; the field is the 16-bit address they
    // make, as written, and as the CRTC took it up at the last retrace.
    {Block::crtc, vga::CRTC_START_HIGH, "Start Address High", "start address", 8, 8, Shown::start,
     [](const Machine& m) -> uint32_t { return m.crtc().start_address; }},
    {Block::crtc, vga::CRTC_START_LOW, "Start Address Low", "start address", 0, 8, Shown::start, nullptr},
    {Block::crtc, NO_INDEX, "start, latched", nullptr, 0, 16, Shown::start,
     [](const Machine& m) -> uint32_t { return m.crtc().latched_start_address; }},
    {Block::dac, NO_INDEX, "write index", nullptr, 0, 8, Shown::number,
     [](const Machine& m) -> uint32_t { return m.dac().write_index; }},
    {Block::dac, NO_INDEX, "component", nullptr, 0, 2, Shown::number,
     [](const Machine& m) -> uint32_t { return m.dac().component; }},
    {Block::dac, NO_INDEX, "entry 0", nullptr, 0, 24, Shown::levels,
     [](const Machine& m) -> uint32_t { return rgb(m.dac().entries[0]); }},
    // The components written so far, until blue writes them all.
    {Block::dac, NO_INDEX, "held", nullptr, 0, 24, Shown::levels,
     [](const Machine& m) -> uint32_t { return rgb(m.dac().held); }},
    {Block::latches, NO_INDEX, "plane 0", nullptr, 0, 8, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.latch(0); }},
    {Block::latches, NO_INDEX, "plane 1", nullptr, 0, 8, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.latch(1); }},
    {Block::latches, NO_INDEX, "plane 2", nullptr, 0, 8, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.latch(2); }},
    {Block::latches, NO_INDEX, "plane 3", nullptr, 0, 8, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.latch(3); }},
    {Block::status, NO_INDEX, "Input Status #1", "value", 0, 8, Shown::bits,
     [](const Machine& m) -> uint32_t { return m.input_status(); }},
    {Block::keyboard, NO_INDEX, "port 0x60", nullptr, 0, 8, Shown::number,
     [](const Machine& m) -> uint32_t { return m.keyboard_data(); }},
}};

// Runs at compile time. A TABLE with fewer rows than REGISTER_COUNT still compiles, its tail
// filled with zeroed rows; their null register_name is what this catches. The width limit of 24
// fits the widest rows, the packed DAC levels, and keeps the shift 1u << width in
// describe_register_write well defined.
constexpr bool every_row_filled() {
    for (const RegisterInfo& r : TABLE) {
        if (!r.register_name || r.width == 0 || r.width > 24) {
            return false;
        }
    }
    return true;
}
// Adding or removing a row without changing REGISTER_COUNT stops the build: too few rows fail
// here, too many already fail in TABLE's initialiser.
static_assert(every_row_filled(), "REGISTER_COUNT rows, each named with its bits");

} // namespace

// TABLE is private to this file and usable in the static_assert; this copy is the one the header
// declares extern. Its initialiser is a constant expression, so it is ready before any dynamic
// initialisation runs.
const std::array<RegisterInfo, REGISTER_COUNT> REGISTERS = TABLE;

// The mask keeps the index inside the four names whatever is passed, so 5 gives "AND" just as 1
// does. The result is a string literal, which the caller need not free.
const char* function_name(uint32_t function) { return FUNCTIONS[function & 3]; }

// The switch has no default, so a compiler that checks enum switches can point out a new Block
// without a name. The empty string after it is for a value outside the enum.
const char* block_name(Block block) {
    switch (block) {
    case Block::sequencer: return "Sequencer";
    case Block::graphics: return "Graphics controller";
    case Block::crtc: return "CRTC";
    case Block::dac: return "DAC";
    case Block::latches: return "Latches";
    case Block::status: return "Input Status #1";
    case Block::keyboard: return "Keyboard";
    }
    return "";
}

// Expects the field already shifted down to bit 0, not the whole register. The form depends on
// info.shown alone, except that bits also takes its digit count from info.width.
std::string format_value(const RegisterInfo& info, uint32_t value) {
    switch (info.shown) {
    case Shown::number: return fmt::format("{}", value);
    case Shown::hex: return fmt::format("0x{:02X}", value);
    // The inner braces take info.width as the number of binary digits. Leading zeros keep each bit
    // in its place: 2 in a field of width 4 gives "0x02 0010".
    case Shown::bits: return fmt::format("0x{:02X} {:0{}b}", value, value, info.width);
    case Shown::function: return fmt::format("{} ({})", value, FUNCTIONS[value & 3]);
    case Shown::write_mode: return fmt::format("{} ({})", value, WRITE_MODES[value & 3]);
    // Shifting right by 4 turns a byte offset into segment paragraphs: 0x8000 becomes 0x800, which
    // added to the VGA segment gives page 0xA800. The low four bits of the address do not show in
    // the page.
    case Shown::start: return fmt::format("0x{:04X} (page 0x{:04X})", value, vga::VGA_SEGMENT + (value >> 4));
    case Shown::levels: return fmt::format("{}, {}, {}", value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
    }
    return {};
}

// Goes through the whole table rather than stopping at the first match, because one register may
// have several rows, one for each field. The words come out in table order.
std::optional<std::string> describe_register_write(Block block, uint8_t index, uint8_t value) {
    std::string name;
    std::string fields;
    for (const RegisterInfo& r : REGISTERS) {
        // index widens to an int from 0 to 255, so it cannot equal NO_INDEX (-1). Rows for index
        // registers, latches and ports are therefore passed over here.
        if (r.block != block || r.index != index) {
            continue;
        }
        name = r.register_name;
        // Cuts this row's bits out of the byte written: with shift 3 and width 2, 0x08 gives 1,
        // and with shift 0 and width 3 it gives 0.
        const uint32_t field = value >> r.shift & ((1u << r.width) - 1);
        std::string shown;
        if (r.shown == Shown::start) {
            // One byte of the address: the page it makes, shown from the next retrace.
            if (r.shift == 8) {
                // The high byte alone decides the page, with the low byte taken as zero: 0x80
                // becomes 0x8000, then 0x800, so page 0xA800. A write of the low byte leaves shown
                // empty and gets no words.
                shown = fmt::format("page 0x{:04X} shows from the next retrace", vga::VGA_SEGMENT + (field << 8 >> 4));
            }
        } else if (!r.name) {
            // Bits are given in binary only, since the final text already has the byte in hex: a
            // Map Mask of 0x0F reads "1111", followed by its note.
            shown = r.shown == Shown::bits ? fmt::format("{:0{}b}", field, r.width) : format_value(r, field);
        } else {
            shown = fmt::format("{} {}", r.name,
                                r.shown == Shown::function ? function_name(field) : format_value(r, field));
        }
        if (r.note) {
            shown += fmt::format(": {}", r.note);
        }
        // A row without words is skipped, so it leaves no stray comma and no empty brackets.
        if (!shown.empty()) {
            fields += (fields.empty() ? "" : ", ") + shown;
        }
    }
    // The name is set by any matching row, even one that adds no words, so an empty name means
    // that no row matched.
    if (name.empty()) {
        return std::nullopt;
    }
    return fields.empty() ? fmt::format("{} <- 0x{:02X}", name, value)
                          : fmt::format("{} <- 0x{:02X} ({})", name, value, fields);
}

} // namespace explain
