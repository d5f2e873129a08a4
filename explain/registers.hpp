// The registers the inspectors show, one table: each row a register's field as
// the panels name it, with the block and index that select it, the bits it
// holds, how to show its value and how to read it from the machine. The
// Registers panels of both inspectors, what changed at a step (change.cpp), the
// words for a port write (events.cpp) and the page's record all read REGISTERS:
// a new register or field is one row here (its name in pc/vga.hpp first).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/machine.hpp"

namespace explain {

enum class Block : uint8_t { sequencer, graphics, crtc, dac, latches, status, keyboard };
const char* block_name(Block block); // "Sequencer", "Graphics controller", ...

// How a value is shown.
enum class Shown : uint8_t {
    number,     // decimal: an index, a count
    hex,        // 0x0F, 0x8000
    bits,       // hex and binary, one digit a bit of the field: "0x0F 1111"
    function,   // the Data Rotate register's function: "1 (AND)"
    write_mode, // "1 (latches to planes)"
    start,      // a start address: "0x8000 (page 0xA800)"
    levels,     // a DAC entry's red, green, blue (6-bit levels packed 0xRRGGBB): "16, 16, 16"
};

constexpr int NO_INDEX = -1; // a field no index selects (an index register, the latches, a port)

struct RegisterInfo {
    Block block;
    int index;                 // the index that selects the register in its block, or NO_INDEX
    const char* register_name; // the register, as a write to it is named: "Data Rotate/Function Select"
    const char* name;          // the field, as the panel names it: "function" (nullptr: the whole register)
    uint8_t shift;             // the field's bits within the register the index selects
    uint8_t width;
    Shown shown;
    uint32_t (*read)(const pc::Machine&); // the field's value now (nullptr: named for its writes only)
    const char* note = nullptr;           // what a value written there does, in a few words
    const char* shown_name() const { return name ? name : register_name; }
};
constexpr size_t REGISTER_COUNT = 28;
extern const std::array<RegisterInfo, REGISTER_COUNT> REGISTERS;

// The Data Rotate register's function (bits 3-4, shifted down): "replace", "AND", "OR", "XOR".
const char* function_name(uint32_t function);

// A field's value in words, as the Registers panels show it.
std::string format_value(const RegisterInfo& info, uint32_t value);
// A write of `value` to register `index` of `block` (by its index port), in
// words: "Data Rotate/Function Select <- 0x08 (rotate 0, function 1 (AND))";
// nothing for a register the table does not name.
std::optional<std::string> describe_register_write(Block block, uint8_t index, uint8_t value);

} // namespace explain
