// The command line as a user meets it: help, version, and every kind of bad
// command line refused with exit 2, one line naming the problem, and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

using test::run_tubes;
using test::ScratchDir;

TEST(CommandLine, HelpAndVersion) {
    ScratchDir dir;
    const test::Run version = run_tubes({"--version"}, dir.path());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "tubes 1.0.0\n");

    const test::Run help = run_tubes({"--help"}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--timing", "--display", "--sync", "--fullscreen", "record"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const test::Run record_help = run_tubes({"record", "--help"}, dir.path());
    EXPECT_EQ(record_help.exit_code, 0);
    for (const char* option : {"--frames", "--output", "--timing", "--keys", "--stats"})
        EXPECT_NE(record_help.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(dir.names().empty());
}

TEST(CommandLine, BadCommandLinesExit2WithOneLineNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        const char* message_part;
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--timing", "fast"}, "unknown timing preset 'fast'"},
        {{"--timing"}, "--timing"},
        {{"--display", "tv"}, "tv"},
        {{"--sync", "vsync"}, "vsync"},
        {{"record"}, "--frames"},
        {{"record", "--frames", "5"}, "--output"},
        {{"record", "--output", "a.png"}, "--frames"},
        {{"record", "--frames", "0", "--output", "a.png"}, "not in range"},
        {{"record", "--frames", "-3", "--output", "a.png"}, "--frames"},
        {{"record", "--frames", "1000001", "--output", "a.png"}, "not in range"},
        {{"record", "--frames", "ten", "--output", "a.png"}, "ten"},
        {{"record", "--frames", "5", "--output", "a.bmp"}, "'a.bmp' has no known extension"},
        {{"record", "--frames", "5", "--output", ".png"}, "no known extension"},
        {{"record", "--frames", "5", "--output", "dir.png/"}, "no known extension"},
        {{"record", "--frames", "5", "--output", "a.png", "--timing", "pci"}, "unknown timing preset 'pci'"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "6:1c"}, "--keys: '6:1c': frame beyond"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "3:100"}, "above ff"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "3"}, "expected FRAME:HEX"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", ""}, "empty key script"},
        {{"record", "--frames", "5", "--output", "a.png", "--fullscreen"}, "--fullscreen"},
        {{"record", "--frames", "5", "--output", "a.png", "extra"}, "extra"},
        {{"--display", "window", "record", "--frames", "5", "--output", "a.png"}, "--display applies to showing"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        ScratchDir dir;
        const test::Run run = run_tubes(c.args, dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("tubes: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(CommandLine, ShowingWithNeitherDisplayNorTerminalPointsToRecord) {
    ScratchDir dir;
    const test::Run run = run_tubes({}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("tubes record"), std::string::npos) << run.err;

    const test::Run terminal = run_tubes({"--display", "terminal"}, dir.path());
    EXPECT_EQ(terminal.exit_code, 1);
    EXPECT_NE(terminal.err.find("not a terminal"), std::string::npos) << terminal.err;
}

} // namespace
