// Scripted key input: scan codes delivered to the keyboard controller at given
// frames, so that a headless run can press any key a user could.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace run {

// One scan code (set 1: make code, or make code | 0x80 for the release),
// delivered once frame `frame` has been shown, or later when other codes are due
// first; frame 0 is before the effect starts.
struct KeyPress {
    uint64_t frame = 0;
    uint8_t code = 0;
};

// A script that does not parse; what() names the offending item.
struct KeyScriptError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Parses "FRAME:HEX,FRAME:HEX,...", e.g. "10:1c,11:9c" (Enter pressed after
// frame 10, released after frame 11). FRAME is decimal, 0 to last_frame; HEX is
// one or two hex digits, with or without 0x. The result is ordered by frame;
// codes for the same frame keep their order (HostKeyboard then delivers them one
// a frame from that frame on). Throws KeyScriptError.
std::vector<KeyPress> parse_key_script(std::string_view script, uint64_t last_frame);

} // namespace run
