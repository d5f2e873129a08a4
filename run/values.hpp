// The values the command line and both pages take (timing, sync, frame, op),
// read by one set of rules and refused in one wording, wherever they were typed.
//
// A front end keeps only the name it shows a value by:
//
//     std::string why;
//     if (!run::TIMING.read(text))
//         why = run::refusal(run::TIMING, text);  // "'fast' is not one of isa8, isa16, vlb, instant"
//     message = "timing: " + why;                  // a page; the command line says "--timing: "
//
// A page that keeps its bytes down writes the same words into a buffer of its
// own with rule.refuse(text, out): `out += std::string_view` is all it needs.
//
// A value is quoted by shown(): each control character escaped, so that what a
// user typed or linked can neither drive a terminal nor break the message's
// line, and at most SHOWN_CHARACTERS characters of it.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/machine.hpp"

namespace run {

// ---- Quoting a value -------------------------------------------------------------------

// The most characters of a value a message shows: the 64th of a longer one is "…".
// A character is a UTF-8 sequence; an escape counts as one.
inline constexpr size_t SHOWN_CHARACTERS = 64;

// The length of the control character at the start of text (C0, DEL, or C1 in
// UTF-8), or 0.
constexpr size_t control_character(std::string_view text) {
    if (text.empty())
        return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) < 0x20 || byte(0) == 0x7F)
        return 1;
    return byte(0) == 0xC2 && text.size() > 1 && byte(1) >= 0x80 && byte(1) <= 0x9F ? 2 : 0;
}

// The bytes of the character at the start of text: a control character's, or
// a UTF-8 sequence's (a lead byte and its continuation bytes).
constexpr size_t character_length(std::string_view text) {
    if (const size_t control = control_character(text))
        return control;
    size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

// Appends text with each control character escaped: \a to \r by name, the other
// C0 codes and DEL as \x1b, C1 as \u0085; at most `characters` characters of it.
template <class Out>
void append_escaped(std::string_view text, Out& out, size_t characters = SIZE_MAX) {
    static constexpr char NAMED[] = "abtnvfr"; // \a to \r, 0x07 to 0x0D
    static constexpr char HEX[] = "0123456789abcdef";
    for (size_t i = 0, count = 0; i < text.size(); ++count) {
        const std::string_view rest = text.substr(i);
        const size_t length = character_length(rest);
        i += length;
        if (count + 1 == characters && i < text.size()) {
            out += std::string_view("\u2026"); // the last character shown stands for the rest
            return;
        }
        if (control_character(rest) == 0) {
            out += rest.substr(0, length);
            continue;
        }
        // "\u00NN" for C1 (C2 80-9F: U+0080-U+009F), "\xNN" for the rest, "\n" for the named
        const unsigned code = static_cast<unsigned char>(rest[length - 1]);
        char escape[6] = {'\\', 'u', '0', '0', HEX[code >> 4], HEX[code & 15]};
        size_t from = 0;
        if (code >= 0x07 && code <= 0x0D) {
            escape[4] = '\\';
            escape[5] = NAMED[code - 0x07];
            from = 4;
        } else if (length == 1) {
            escape[2] = '\\';
            escape[3] = 'x';
            from = 2;
        }
        out += std::string_view(escape + from, 6 - from);
    }
}

// A value as a message quotes it (without the quotes).
std::string shown(std::string_view value);

// The whole text escaped, uncut: for paths and messages that are not one value.
std::string escaped(std::string_view text);

// ---- Reading a value -------------------------------------------------------------------

// How far a typed name may be from the one meant for "did you mean": one edit
// (a letter wrong, missing, extra, or two swapped) in a short name, two in a
// name of six letters or more.
size_t edit_distance(std::string_view a, std::string_view b); // letters' case ignored
std::optional<std::string_view> nearest(std::string_view typed, std::span<const std::string_view> names);

// One kind of value: a name from a list (read without regard to case), or a
// decimal number from min to max (digits only: no sign, no 0x, no spaces;
// leading zeros are still decimal).
class ValueRule {
public:
    static constexpr ValueRule choice(std::span<const std::string_view> names) { return ValueRule(names, 0, 0); }
    static constexpr ValueRule number(uint64_t min, uint64_t max) { return ValueRule({}, min, max); }

    // The index of the name, or the number; nothing for a bad value.
    constexpr std::optional<uint64_t> read(std::string_view text) const {
        if (!names_.empty()) {
            for (size_t i = 0; i < names_.size(); ++i)
                if (same_letters(text, names_[i]))
                    return i;
            return std::nullopt;
        }
        if (text.empty())
            return std::nullopt;
        for (const char c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
        if (error != std::errc{} || end != text.data() + text.size() || value < min_ || value > max_)
            return std::nullopt;
        return value;
    }

    std::span<const std::string_view> names() const { return names_; }
    uint64_t min() const { return min_; }
    uint64_t max() const { return max_; }

    // Why text is refused: "'fast' is not one of isa8, isa16, vlb, instant",
    // "'ISA9' is not one of ...; did you mean isa8?", "'0' is not a decimal
    // number from 1 to 1000000". Without `suggest`, no "did you mean": the
    // search for it is some 450 bytes of a page's gzip.
    template <bool suggest = true, class Out>
    void refuse(std::string_view text, Out& out) const {
        out += std::string_view("'");
        append_escaped(text, out, SHOWN_CHARACTERS);
        out += std::string_view("' is not ");
        if (names_.empty()) {
            out += std::string_view("a decimal number from ");
            out += min_text_.view();
            out += std::string_view(" to ");
            out += max_text_.view();
            return;
        }
        out += std::string_view("one of ");
        for (size_t i = 0; i < names_.size(); ++i) {
            if (i != 0)
                out += std::string_view(", ");
            out += names_[i];
        }
        if (const auto near = suggest ? nearest(text, names_) : std::nullopt) {
            out += std::string_view("; did you mean ");
            out += *near;
            out += std::string_view("?");
        }
    }

    static constexpr bool same_letters(std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i]))
                return false;
        return true;
    }
    static constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

private:
    // A number's decimal digits, written when the rule is made: a refusal then
    // formats nothing (the page's bytes hold no number formatting for it).
    struct Digits {
        constexpr explicit Digits(uint64_t n) {
            do {
                chars[19 - size++] = static_cast<char>('0' + n % 10);
                n /= 10;
            } while (n != 0);
        }
        constexpr std::string_view view() const { return std::string_view(chars + 20 - size, size); }
        char chars[20] = {};
        size_t size = 0;
    };

    constexpr ValueRule(std::span<const std::string_view> names, uint64_t min, uint64_t max)
        : names_(names), min_(min), max_(max), min_text_(min), max_text_(max) {}

    std::span<const std::string_view> names_;
    uint64_t min_;
    uint64_t max_;
    Digits min_text_;
    Digits max_text_;
};

// Why text is refused, as ValueRule::refuse says it.
std::string refusal(const ValueRule& rule, std::string_view text);

// ---- The values ------------------------------------------------------------------------

// What the emulated bus charges per access (pc::timing_from_name's names, in its order).
inline constexpr std::array<std::string_view, 4> TIMING_NAMES = {"isa8", "isa16", "vlb", "instant"};
inline constexpr ValueRule TIMING = ValueRule::choice(TIMING_NAMES);
std::optional<pc::Timing> read_timing(std::string_view text);

// Pacing by the emulated clock or by the display's refresh.
inline constexpr std::array<std::string_view, 2> SYNC_NAMES = {"clock", "display"};
inline constexpr ValueRule SYNC = ValueRule::choice(SYNC_NAMES);
std::optional<bool> read_sync_display(std::string_view text); // true: display

// A frame number as the recorder numbers frames (frame 1 is the first after the
// mode set): the last that can be recorded, and the one tubes.html goes to.
inline constexpr uint64_t MAX_FRAME = 1'000'000; // 3 h 58 min of display time
inline constexpr ValueRule FRAME = ValueRule::number(1, MAX_FRAME);

// A moment of an inspector's link (frame=220&op=3240): a frame period, and the
// bus operations done of it (a frame has some fifteen thousand). Period 0 is
// the start-up, before the first retrace. The inspectors reach a far frame by
// the seek shortcut (the figure repeats, so the machine is set to the same
// point of an earlier turn) and then step, so they take a billion: far more
// than the recorder's frames, which are each drawn and encoded.
inline constexpr uint64_t MAX_PERIOD = 1'000'000'000;
inline constexpr uint64_t MAX_OP = 10'000'000;
inline constexpr ValueRule PERIOD = ValueRule::number(0, MAX_PERIOD);
inline constexpr ValueRule OP = ValueRule::number(0, MAX_OP);

} // namespace run
