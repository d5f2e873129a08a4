// The effect's source and TUBES.COM's instructions, line by line: what links an
// operation to the line of control/ or render/ that issued it and to the
// instructions that line became. Both are build-time data (tools/effect_source.py):
// the files as they were compiled, and the instructions read from TUBES.ELF's
// debug line table and decoded as a 386 runs them in real mode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.hpp"

namespace explain {

struct EffectFile {
    const char* name; // "render/compose.cpp"
    const char* text;
};
// Every file of control/ and render/, in name order.
std::span<const EffectFile> effect_files();

struct Instruction {
    uint16_t address;     // offset in TUBES.COM's segment (the image starts at 0x100)
    const char* bytes;    // "f3 a4"
    const char* text;     // "rep movs BYTE PTR es:[di],BYTE PTR ds:[si]"
    const char* function; // "compose_frame(unsigned short)"
    int file;             // into effect_files(); -1: no line of the effect (the start-up stub, memcpy)
    int line;
};
// Every instruction of TUBES.COM's code, in address order; empty in a build
// without TUBES.COM.
std::span<const Instruction> instructions();

// One line of the effect's source.
struct SourceLine {
    int file = -1; // into effect_files(); -1: none
    int line = 0;  // 1-based
    explicit operator bool() const { return file >= 0; }
    bool operator==(const SourceLine&) const = default;
};
// The line that issued the operation, if it is one of the effect's.
SourceLine source_line(const pc::BusOperation& op);
// "render/compose.cpp:47"; "" for none. Where an operation came from outside the
// effect (a test's own call) its file and line are given as the machine has them.
std::string source_name(SourceLine line);
std::string source_name(const pc::BusOperation& op);
// "render/compose.cpp:47" back to its line, if it names a line of the effect.
std::optional<SourceLine> parse_source_line(std::string_view text);

// A file's lines, without their line ends; the text of one line.
std::vector<std::string_view> file_lines(int file);
std::string_view line_text(SourceLine line);

// Where a line's instructions lie in TUBES.COM: runs of consecutive
// instructions, [begin, end) in the segment's offsets, in address order.
struct AddressRange {
    uint16_t begin;
    uint16_t end;
};
std::vector<AddressRange> address_ranges(SourceLine line);
std::vector<const Instruction*> instructions_of(SourceLine line);

} // namespace explain
