// Key scripts: what parses, in which order the codes arrive, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/key_script.hpp"

namespace {

using run::KeyPress;

// Feeds scripts of comma-separated FRAME:HEX items to run::parse_key_script, first ones it must
// accept, then ones it must refuse. This helper flattens the parsed presses into pairs of frame
// and code, keeping their order, so a whole result can be compared with a literal list. Both tests
// pass 60 as the last frame; it is inclusive, so 60 parses and 61 is refused.
std::vector<std::pair<uint64_t, int>> parsed(const std::string& script, uint64_t last_frame) {
    std::vector<std::pair<uint64_t, int>> out;
    for (const KeyPress& press : run::parse_key_script(script, last_frame))
        out.emplace_back(press.frame, press.code);
    return out;
}

TEST(KeyScript, ParsesFramesAndHexCodesInFrameOrder) {
    using List = std::vector<std::pair<uint64_t, int>>;
    EXPECT_EQ(parsed("10:1c,11:9c", 60), (List{{10, 0x1C}, {11, 0x9C}}));
    EXPECT_EQ(parsed("0:39", 60), (List{{0, 0x39}}));                                // before the start
    EXPECT_EQ(parsed("60:ff", 60), (List{{60, 0xFF}}));                              // the last frame, the top code
    EXPECT_EQ(parsed("5:0x1C,3:B9", 60), (List{{3, 0xB9}, {5, 0x1C}}));              // 0x and capitals; sorted
    EXPECT_EQ(parsed("7:01,7:81,2:2", 60), (List{{2, 0x02}, {7, 0x01}, {7, 0x81}})); // same frame: as written
    // Leading zeros don't make the frame octal, and one hex digit is enough for a code.
    EXPECT_EQ(parsed("007:1", 60), (List{{7, 0x01}}));
}

TEST(KeyScript, RefusesBadItemsNamingTheProblem) {
    struct Case {
        const char* script;
        // Matched as a substring of what(), so the wording around it is free to change.
        const char* message_part;
    };
    const Case cases[] = {
        {"", "empty key script"},
        {"10:1c,", "empty item"},
        {",10:1c", "empty item"},
        {"10", "'10': expected FRAME:HEX"},
        {"10-1c", "expected FRAME:HEX"},
        {":1c", "not a decimal"},
        {"x:1c", "not a decimal"},
        {"-1:1c", "not a decimal"},
        {" 1:1c", "not a decimal"},
        {"10:", "not a hex"},
        {"10:0x", "not a hex"},
        {"10:1g", "not a hex"},
        {"10:1c ", "not a hex"},
        {"10:100", "'10:100': scan code above ff"},
        {"10:0x1ff", "above ff"},
        {"61:1c", "beyond the last frame, 60"},
        {"99999999999999999999999:1c", "beyond the last frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            // The frame made of a long run of nines exceeds 64 bits, and must still be reported as
            // beyond the last frame rather than wrap to a small one.
            run::parse_key_script(c.script, 60);
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted";
        } catch (const run::KeyScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
    }
}

} // namespace
