// The values the command line and the pages share: read by one rule, refused in
// one wording, quoted escaped and at most 64 characters long.
#include <gtest/gtest.h>

#include <string>

#include "run/values.hpp"

namespace {

// A name reads as its position in the rule's list, and a number as its value. Text that breaks the
// rule in any character reads as nullopt, so there is no trimming and no partial read.
TEST(Values, ARuleReadsItsNamesWithoutRegardToCaseAndDecimalDigitsOnly) {
    struct Case {
        const run::ValueRule& rule;
        std::string text;
        std::optional<uint64_t> read;
    };
    // The explicit length 5 keeps the NUL in the string; built from the literal alone it would end
    // at "isa8" and be accepted. Leading zeros do not mean octal: "000010" is 10. The 23 nines
    // exceed what uint64_t holds, so a reader that let the sum wrap could land back in range.
    const Case cases[] = {
        {run::TIMING, "isa8", 0},
        {run::TIMING, "ISA16", 1},
        {run::TIMING, "Vlb", 2},
        {run::TIMING, "isa8 ", std::nullopt},
        {run::TIMING, std::string("isa8\0", 5), std::nullopt},
        {run::TIMING, "", std::nullopt},
        {run::SYNC, "DISPLAY", 1},
        {run::FRAME, "1", 1},
        {run::FRAME, "000010", 10},
        {run::FRAME, "1000000", 1'000'000},
        {run::FRAME, "1000001", std::nullopt},
        {run::FRAME, "0", std::nullopt},
        {run::FRAME, "+5", std::nullopt},
        {run::FRAME, "-5", std::nullopt},
        {run::FRAME, "0x10", std::nullopt},
        {run::FRAME, " 5", std::nullopt},
        {run::FRAME, "5\n", std::nullopt},
        {run::FRAME, "1e3", std::nullopt},
        {run::FRAME, "99999999999999999999999", std::nullopt},
        {run::OP, "0", 0},
        {run::PERIOD, "0", 0},
        {run::PERIOD, "1000000000", 1'000'000'000},
        {run::PERIOD, "1000000001", std::nullopt},
    };
    for (const Case& c : cases) {
        // Escaped because some texts hold a NUL or a newline, which would garble the trace.
        SCOPED_TRACE(run::escaped(c.text));
        EXPECT_EQ(c.rule.read(c.text), c.read);
    }
    EXPECT_EQ(run::read_timing("INSTANT"), pc::Timing::instant);
    // clock comes first in the list and display second, so position 0 becomes false.
    EXPECT_EQ(run::read_sync_display("Clock"), false);
    EXPECT_EQ(run::read_timing("pci"), std::nullopt);
}

TEST(Values, ARefusalQuotesTheValueAndSaysWhatIsTakenWithTheNearestName) {
    struct Case {
        const run::ValueRule& rule;
        std::string text;
        std::string refusal;
    };
    // A suggestion ignores case and counts a swap of neighbours as one edit: "VBL" is one swap
    // from vlb, "instnat" one from instant. "fast" and "vsync" are near no name, so the list
    // stands alone. Number rules give their range instead.
    const Case cases[] = {
        {run::TIMING, "fast", "'fast' is not one of isa8, isa16, vlb, instant"},
        {run::TIMING, "isa9", "'isa9' is not one of isa8, isa16, vlb, instant; did you mean isa8?"},
        {run::TIMING, "VBL", "'VBL' is not one of isa8, isa16, vlb, instant; did you mean vlb?"},
        {run::TIMING, "instnat", "'instnat' is not one of isa8, isa16, vlb, instant; did you mean instant?"},
        {run::SYNC, "dsplay", "'dsplay' is not one of clock, display; did you mean display?"},
        {run::SYNC, "vsync", "'vsync' is not one of clock, display"},
        {run::FRAME, "0", "'0' is not a decimal number from 1 to 1000000"},
        {run::OP, "x", "'x' is not a decimal number from 0 to 10000000"},
        {run::FRAME, "", "'' is not a decimal number from 1 to 1000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run::refusal(c.rule, c.text), c.refusal);
}

TEST(Values, AValueIsShownEscapedAndCutAt64Characters) {
    // Two bytes in UTF-8 but one character, so a cut that counted bytes would show up in the
    // accents case.
    const std::string e_acute = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += e_acute;
    std::string first_63;
    for (int i = 0; i < 63; ++i)
        first_63 += e_acute;
    struct Case {
        std::string value;
        std::string shown;
    };
    // The ellipsis counts towards the 64: 64 characters stay whole, while 65 become 63 and the
    // ellipsis. The count is taken before escaping, so 70 bytes of \x01 show as 63 escapes, 252
    // characters long, and the ellipsis.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\nb\tc\rd\a\b\v\f", "a\\nb\\tc\\rd\\a\\b\\v\\f"},
        {std::string("\0\x1b[2J\x7f", 6), "\\x00\\x1b[2J\\x7f"},
        {"isa8\xC2\x85", "isa8\\u0085"}, // C1 NEL in UTF-8
        {"\xC2\xA0", "\xC2\xA0"},        // no-break space: not a control character
        {std::string(64, 'x'), std::string(64, 'x')},
        {std::string(65, 'x'), std::string(63, 'x') + "\u2026"},
        {std::string(200000, '9'), std::string(63, '9') + "\u2026"},
        {accents, first_63 + "\u2026"}, // characters, not bytes
        {std::string(70, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 63; ++i)
                 s += "\\x01";
             return s + "\u2026";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(run::shown(c.value), c.shown);
    }
    EXPECT_EQ(run::escaped(std::string(100, 'x') + "\n"), std::string(100, 'x') + "\\n"); // escaped, not cut
}

TEST(Values, NearestIsWithinOneEditOfAShortNameAndTwoOfALongOne) {
    const std::string_view names[] = {"--timing", "--display", "record", "inspect", "vlb"};
    struct Case {
        const char* typed;
        const char* nearest; // nullptr: none
    };
    // "vl" lacks one letter of vlb and is matched; "v" lacks two, too many for so short a name.
    const Case cases[] = {
        {"--timming", "--timing"}, {"recrod", "record"}, {"inspcet", "inspect"}, {"--dispaly", "--display"},
        {"rec", nullptr},          {"vl", "vlb"},        {"v", nullptr},         {"--frames", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto found = run::nearest(c.typed, names);
        // No match and a null expectation both become the empty string, so the two sides compare
        // as text and nullptr never reaches std::string.
        EXPECT_EQ(found ? std::string(*found) : "", c.nearest ? c.nearest : "");
    }
    // Case costs nothing, a swap of neighbours costs one, and from an empty string each letter
    // costs one.
    EXPECT_EQ(run::edit_distance("abc", "ABC"), 0u);
    EXPECT_EQ(run::edit_distance("ab", "ba"), 1u);
    EXPECT_EQ(run::edit_distance("", "abc"), 3u);
}

} // namespace
