// Parsing key scripts.
#include "run/key_script.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace run {

namespace {

[[noreturn]] void fail(std::string_view item, const std::string& problem) {
    throw KeyScriptError("'" + std::string(item) + "': " + problem);
}

// Run before from_chars, which stops at the first character it can't use and still reports
// success: "12x" would pass as 12. Empty text is refused too.
bool all_of_digits(std::string_view text, int base) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [base](char c) {
        return (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

KeyPress parse_item(std::string_view item, uint64_t last_frame) {
    if (item.empty())
        throw KeyScriptError("empty item: expected FRAME:HEX");
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos)
        fail(item, "expected FRAME:HEX");
    const std::string_view frame_text = item.substr(0, colon);
    std::string_view code_text = item.substr(colon + 1);
    // A bare "0x" is too short to lose its prefix and then fails the hex check on its x.
    if (code_text.size() > 2 && code_text[0] == '0' && (code_text[1] == 'x' || code_text[1] == 'X'))
        code_text.remove_prefix(2);

    if (!all_of_digits(frame_text, 10))
        fail(item, "the frame is not a decimal number");
    if (!all_of_digits(code_text, 16))
        fail(item, "the scan code is not a hex number");

    KeyPress press;
    const auto frame_end = frame_text.data() + frame_text.size();
    // A number too big for 64 bits comes back as an error code and gets the same message as one
    // past last_frame.
    if (std::from_chars(frame_text.data(), frame_end, press.frame).ec != std::errc{} || press.frame > last_frame)
        fail(item, "frame beyond the last frame, " + std::to_string(last_frame));

    unsigned code = 0;
    const auto code_end = code_text.data() + code_text.size();
    // Checked while still an unsigned, because the cast below would turn "100" (256) into 0.
    if (std::from_chars(code_text.data(), code_end, code, 16).ec != std::errc{} || code > 0xFF)
        fail(item, "scan code above ff");
    press.code = static_cast<uint8_t>(code);
    return press;
}

} // namespace

std::vector<KeyPress> parse_key_script(std::string_view script, uint64_t last_frame) {
    std::vector<KeyPress> presses;
    if (script.empty())
        throw KeyScriptError("empty key script: expected FRAME:HEX[,FRAME:HEX...]");
    // With no comma left, substr() takes the whole rest. After a trailing comma the rest is empty,
    // so "10:1c," throws in parse_item().
    for (;;) {
        const size_t comma = script.find(',');
        presses.push_back(parse_item(script.substr(0, comma), last_frame));
        if (comma == std::string_view::npos)
            break;
        script.remove_prefix(comma + 1);
    }
    // Stable, so "11:9c,10:1c,10:9c" becomes 10:1c, 10:9c, 11:9c; an unstable sort could put the
    // release before the press.
    std::stable_sort(presses.begin(), presses.end(),
                     [](const KeyPress& a, const KeyPress& b) { return a.frame < b.frame; });
    return presses;
}

} // namespace run
