// The command line as a user meets it: help, version, and every kind of bad
// command line refused with exit 2, one line naming the problem, and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/harness.hpp"
#include "support/patterns.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using test::run_tubes;
using test::ScratchDir;

std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    return line;
}

// The "frame" and "timing" of --stats' JSON line, to see which value a run took.
std::string stats_field(const std::string& json, const std::string& field) {
    const std::string key = "\"" + field + "\":";
    const size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size();
    const size_t end = json.find_first_of(",}", start);
    std::string value = json.substr(start, end - start);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    return value;
}

TEST(CommandLine, HelpAndVersion) {
    ScratchDir dir;
    const test::Run version = run_tubes({"--version"}, dir.path());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "tubes " TUBES_VERSION "\n");

    const test::Run help = run_tubes({"--help"}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--timing PRESET", "--display WHERE", "--sync HOW", "--fullscreen", "--version",
                               "record", "decimal", "last value", "Exit status", "Alt+Enter", "F12", "Space", "Ctrl+C"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const test::Run record_help = run_tubes({"record", "--help"}, dir.path());
    EXPECT_EQ(record_help.exit_code, 0);
    for (const char* option : {"--frames N", "--count N", "--output FILE", "--format FORMAT", "--timing PRESET",
                               "--keys FRAME:HEX,...", "--trace FILE.json", "--stats", "--size WxH", "--scale N"})
        EXPECT_NE(record_help.out.find(option), std::string::npos) << option;
    // None of CLI11's own notes: the descriptions say the same in words.
    for (const test::Run* run : {&help, &record_help})
        for (const char* note : {"Excludes:", "Needs:", "TEXT", "As above", "{"})
            EXPECT_EQ(run->out.find(note), std::string::npos) << note << " in\n" << run->out;
    EXPECT_TRUE(dir.names().empty());
}

// The words of a text, whatever its line breaks.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        all.push_back(word);
    return all;
}

// Each help at 60, 80 and 120 columns (COLUMNS, as a shell sets it): no line
// wider, the same words at every width (so none was broken), each option's
// line naming its limits, and examples at the end.
TEST(CommandLine, HelpFitsTheTerminalWithoutBreakingWords) {
    struct Limit {
        const char* option; // the start of its line
        const char* limit;
    };
    const Limit limits[] = {{"  --frames N", "1-1000000"}, {"  --count N", "1-1000000"}, {"  --first N", "1-1000000"},
                            {"  --scale N", "1-25"},       {"  --size WxH", "1-8192"},   {"  --timing PRESET", "isa8"}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"record", "--help"}, {"inspect", "--help"}}) {
        SCOPED_TRACE(joined(args));
        std::vector<std::string> first_words;
        for (const int width : {60, 80, 120}) {
            SCOPED_TRACE(width);
            ScratchDir dir;
            harness::Process::Options options;
            options.cwd = dir.path();
            options.stdout_file = dir / "help.txt";
            options.set_env = {{"COLUMNS", std::to_string(width)}};
            std::vector<std::string> argv{TUBES_BINARY};
            argv.insert(argv.end(), args.begin(), args.end());
            harness::Process tubes(argv, options);
            ASSERT_EQ(tubes.wait(20s), 0);
            const std::string help = harness::read_text(options.stdout_file);
            std::istringstream lines(help);
            std::string last_heading;
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(line.size(), static_cast<size_t>(width)) << line;
                if (!line.empty() && line[0] != ' ')
                    last_heading = line;
                for (const Limit& limit : limits) {
                    if (width == 80 && line.rfind(std::string(limit.option) + " ", 0) == 0) {
                        EXPECT_NE(line.find(limit.limit), std::string::npos) << line;
                    }
                }
            }
            EXPECT_EQ(last_heading, "Examples:");
            if (first_words.empty())
                first_words = words(help);
            else
                EXPECT_EQ(words(help), first_words);
        }
    }
}

// The options a listing names: the long options of each line that starts one.
std::set<std::string> long_options(const std::string& text, const std::string& line_start) {
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!test::search(line, line_start))
            continue;
        for (const auto& option : test::search_all(line, "--[a-z][a-z-]*"))
            names.insert(option[0]);
    }
    return names;
}

std::set<std::string> help_options(const std::vector<std::string>& args) {
    ScratchDir dir;
    const test::Run help = run_tubes(args, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    // An option's line: two spaces, then the option (after -h, for --help);
    // only that first option counts, not those its description names.
    std::set<std::string> first_only;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (const auto first = test::search(line, "^  (?:-[a-z],)?(--[a-z][a-z-]*)"))
            first_only.insert((*first)[1]);
    return first_only;
}

// The man page's options of one section: each .TP item's tag. The page's
// sections are OPTIONS (showing the effect), then .SS record and .SS inspect.
std::set<std::string> man_options(const std::string& page, const std::string& section) {
    const size_t start = page.find(section);
    EXPECT_NE(start, std::string::npos) << section;
    const std::string text = page.substr(start, page.find("\n.S", start + 1) - start);
    // Tags are the line after each .TP; man writes a hyphen as \-.
    std::set<std::string> names;
    std::istringstream lines(text);
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag) {
            line = test::replace_all(line, "\\\\-", "-");
            if (const auto tagged = test::search(line, "^\\.B[IR]? (--[a-z][a-z-]*)"))
                names.insert((*tagged)[1]);
        }
        tag = line == ".TP";
    }
    return names;
}

// The bash completion's words of one `case` branch ("record)", "inspect)", "*)").
std::set<std::string> completion_options(const std::string& script, const std::string& branch) {
    const size_t start = script.find("        " + branch);
    EXPECT_NE(start, std::string::npos) << branch;
    const size_t end = script.find(";;", start);
    return long_options(script.substr(start, end - start), ".");
}

std::set<std::string> without(std::set<std::string> names, const std::set<std::string>& others) {
    for (const std::string& name : others)
        names.erase(name);
    return names;
}

// The man page and the bash completion are written by hand: this holds them to
// the options --help lists, for showing the effect, recording and inspecting.
TEST(CommandLine, TheManPageAndTheCompletionNameExactlyTheOptionsOfHelp) {
    const std::string page = harness::read_text(TUBES_SOURCE_DIR "/packaging/tubes.1.in");
    const std::string script = harness::read_text(TUBES_SOURCE_DIR "/packaging/tubes.bash-completion");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(script.empty());
    struct Case {
        std::vector<std::string> help;
        const char* man_section;
        const char* completion_branch;
    };
    const Case cases[] = {
        {{"--help"}, ".SH OPTIONS", "*)"},
        {{"record", "--help"}, ".SS record", "record)"},
        {{"inspect", "--help"}, ".SS inspect", "inspect)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.help));
        const std::set<std::string> help = help_options(c.help);
        ASSERT_FALSE(help.empty());
        EXPECT_TRUE(help.count("--help"));
        // The man page gives --help and --version once, among the first options.
        const std::set<std::string> shared = c.help.size() == 1 ? std::set<std::string>{}
                                                                : std::set<std::string>{"--help"};
        EXPECT_EQ(man_options(page, c.man_section), without(help, shared));
        EXPECT_EQ(completion_options(script, c.completion_branch), help);
    }
}

TEST(CommandLine, BadCommandLinesExit2WithOneLineNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        std::string message_part;
    };
    const std::vector<std::string> png{"--output", "a.png"};
    const auto frames = [&](const std::string& n) {
        std::vector<std::string> args{"record", "--frames", n};
        args.insert(args.end(), png.begin(), png.end());
        return args;
    };
    const std::string range = " is not a decimal number from 1 to 1000000";
    const Case cases[] = {
        {{"--bogus"}, "unexpected argument '--bogus'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--timing", "fast"}, "--timing: 'fast' is not one of isa8, isa16, vlb, instant"},
        {{"--timing"}, "--timing"},
        // A near miss of an option or a subcommand is named.
        {{"--timming", "vlb"}, "unexpected argument '--timming'; did you mean --timing?"},
        {{"recrod", "--frames", "5"}, "unexpected argument 'recrod'; did you mean record?"},
        {{"record", "--frmaes", "5", "--output", "a.png"}, "did you mean --frames?"},
        {{"inspect", "--timnig", "vlb"}, "did you mean --timing?"},
        // --frames is the last frame; --count how many.
        {{"record", "--count", "5", "--frames", "5", "--output", "a.png"}, "not with"},
        {{"record", "--count", "5", "--loop", "--output", "a.png"}, "not with"},
        {{"record", "--first", "100", "--frames", "50", "--output", "a.png"}, "write --first 100 --count 50"},
        {{"record", "--first", "999999", "--count", "5", "--output", "a.png"}, "would end after frame 1000000"},
        {{"record", "--count", "0", "--output", "a.png"}, "--count: '0' is not a decimal number from 1"},
        // Preset names are read without regard to case, and a near miss is named.
        {{"--timing", "ISA9"}, "--timing: 'ISA9' is not one of isa8, isa16, vlb, instant; did you mean isa8?"},
        {{"--display", "widnow"}, "did you mean window?"},
        // A value is shown at most 64 characters long, the pages' limit.
        {frames(std::string(100, '9')), "--frames: '" + std::string(63, '9') + "\u2026'"},
        {{"--display", "tv"}, "--display: 'tv' is not one of auto, window, terminal"},
        {{"--sync", "vsync"}, "vsync"},
        {{"record"}, "--frames"},
        {{"record", "--frames", "5"}, "--output"},
        {{"record", "--output", "a.png"}, "--frames"},
        // Numbers are decimal and nothing else, and the message names option and value.
        {frames("0"), "--frames: '0'"},
        {frames("-3"), "--frames"},
        {frames("1000001"), "--frames: '1000001'"},
        {frames("ten"), "--frames: 'ten'"},
        {frames(""), "--frames: ''"},
        {frames("0x10"), "--frames: '0x10'"},
        {frames("+5"), "--frames: '+5'"},
        {frames("1e3"), "--frames: '1e3'"},
        {frames(" 5"), "--frames: ' 5'"},
        {frames("99999999999999999999999"), "--frames: '99999999999999999999999'"},
        {{"record", "--frames", "5", "--output", "a.bmp"}, "'a.bmp' has no known extension"},
        {{"record", "--frames", "5", "--output", ".png"}, "no known extension"},
        {{"record", "--frames", "5", "--output", "dir.png/"}, "no known extension"},
        {{"record", "--frames", "5", "--output", "a.png", "--format", "bmp"},
         "--format: 'bmp' is not one of png, apng, gif, webm, mp4"},
        {{"record", "--frames"}, "--frames: a value is missing"},
        // What a user typed is shown as one line, never run as terminal codes.
        {{"record", "--frames", "5", "--output", "a\nb\x1b[2J\x7f.bmp"}, "--output: 'a\\nb\\x1b[2J\\x7f.bmp'"},
        {{"record", "--frames", "5\n", "--output", "a.png"}, "--frames: '5\\n'"},
        {{"record", "--frames", "5", "--output", "a.png", "--inspect", "--scale", "2"}, "--scale: not with --inspect"},
        {{"record", "--frames", "5", "--output", "a.png", "--inspect", "--size", "64x48"},
         "--size: not with --inspect"},
        {{"record", "--frames", "5", "--output", "a.png", "--timing", "pci"}, "--timing: 'pci' is not one of"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "6:1c"}, "--keys: '6:1c': frame beyond"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "3:100"}, "above ff"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "3"}, "expected FRAME:HEX"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "0x3:1c"}, "not a decimal number"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", "+3:1c"}, "not a decimal number"},
        {{"record", "--frames", "5", "--output", "a.png", "--keys", ""}, "empty key script"},
        // Options in the wrong place say where they belong.
        {{"--frames", "2"}, "--frames is an option of record"},
        {{"--output=a.png"}, "--output is an option of record"},
        {{"--stats"}, "--stats is an option of record"},
        {{"record", "--frames", "5", "--output", "a.png", "--fullscreen"}, "--fullscreen applies to showing"},
        {{"record", "--frames", "5", "--output", "a.png", "--sync", "display"}, "--sync applies to showing"},
        {{"record", "--frames", "5", "--output", "a.png", "extra"}, "unexpected argument 'extra'"},
        {{"--display", "window", "record", "--frames", "5", "--output", "a.png"}, "--display applies to showing"},
        {{"inspect", "--frames", "5"}, "--frames is an option of record"},
        {{"inspect", "extra"}, "unexpected argument 'extra'"},
        {{"record", "--frames", "5", "--output", "a.png", "--inspect", "--ops-per-frame", "0x10"},
         "not a decimal number"},
        // Standard output takes only what can be streamed, and only once.
        {{"record", "--frames", "5", "--output", "-"}, "--format png, gif or webm"},
        {{"record", "--frames", "5", "--output", "-", "--format", "apng"}, "apng cannot be streamed"},
        {{"record", "--frames", "5", "--output", "-", "--format", "mp4"}, "mp4 cannot be streamed"},
        {{"record", "--frames", "5", "--output", "-", "--format", "png", "--stats"}, "--stats and --output -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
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

// Leading zeros are still decimal; a repeated option takes its last value,
// whether both are before `record` or one is after it.
TEST(CommandLine, NumbersAreDecimalAndTheLastOfARepeatedOptionCounts) {
    struct Case {
        std::vector<std::string> args;
        const char* frame;
        const char* timing;
    };
    const Case cases[] = {
        {{"record", "--frames", "010"}, "10", "isa8"},
        {{"record", "--frames", "3", "--frames", "4"}, "4", "isa8"},
        {{"--timing", "instant", "--timing", "vlb", "record", "--frames", "2"}, "2", "vlb"},
        {{"--timing", "isa8", "record", "--frames", "2", "--timing", "vlb"}, "2", "vlb"},
        {{"record", "--frames", "2", "--timing", "vlb", "--timing", "isa16"}, "2", "isa16"},
        {{"--timing", "VLB", "record", "--frames", "2"}, "2", "vlb"},
        {{"record", "--first", "3", "--count", "2"}, "4", "isa8"},
        {{"record", "--count", "3"}, "3", "isa8"},
        {{"record", "--frames", "2", "--timing", "Isa16"}, "2", "isa16"},
        {{"record", "--frames", "2", "--stats", "--keys", "1:1c", "--keys", "2:1c"}, "2", "isa8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ScratchDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", "f.png", "--stats"});
        const test::Run run = run_tubes(args, dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(stats_field(run.out, "frame"), c.frame) << run.out;
        EXPECT_EQ(stats_field(run.out, "timing"), c.timing) << run.out;
    }
}

// What is printed on standard output reaches it, or the exit code says not.
TEST(CommandLine, AFullStandardOutputExits1) {
    const std::vector<std::string> cases[] = {
        {"--help"},
        {"--version"},
        {"record", "--help"},
        {"record", "--frames", "2", "--output", "f.png", "--stats"},
        {"record", "--frames", "2", "--output", "-", "--format", "png"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(joined(args));
        ScratchDir dir;
        harness::Process::Options options;
        options.cwd = dir.path();
        options.stdout_file = "/dev/full";
        options.stderr_file = dir / "stderr.txt";
        std::vector<std::string> argv{TUBES_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        harness::Process tubes(argv, options);
        EXPECT_EQ(tubes.wait(20s), 1);
        const std::string err = harness::read_text(dir / "stderr.txt");
        EXPECT_NE(err.find("standard output: No space left on device"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A recording streamed to standard output is the file's bytes (WebM: decodes as
// the same frames); a terminal as standard output is refused before anything runs.
TEST(CommandLine, OutputDashStreamsPngGifAndWebm) {
    for (const char* format : {"png", "gif", "webm"}) {
        SCOPED_TRACE(format);
        ScratchDir dir;
        const std::string file = std::string("file.") + format;
        ASSERT_EQ(run_tubes({"record", "--frames", "5", "--output", file}, dir.path()).exit_code, 0);
        harness::Process::Options options;
        options.cwd = dir.path();
        options.stdout_file = dir / (std::string("streamed.") + format);
        harness::Process tubes({TUBES_BINARY, "record", "--frames", "5", "--output", "-", "--format", format}, options);
        ASSERT_EQ(tubes.wait(20s), 0);
        // A GIF's palette is learnt in runs that write nothing, so the stream
        // holds one whole file too; only WebM's seekable index differs.
        if (std::string(format) != "webm") {
            EXPECT_EQ(test::read_file(dir / file), test::read_file(options.stdout_file));
        } else {
            EXPECT_EQ(test::decode_animation(dir / file).frames, test::decode_animation(options.stdout_file).frames);
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{file, options.stdout_file.filename().string()}));
    }

    int controller = -1, terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ScratchDir dir;
    harness::Process::Options options;
    options.cwd = dir.path();
    options.stdout_file = ttyname(terminal);
    options.stderr_file = dir / "stderr.txt";
    harness::Process tubes({TUBES_BINARY, "record", "--frames", "5", "--output", "-", "--format", "gif"}, options);
    EXPECT_EQ(tubes.wait(20s), 2);
    EXPECT_NE(harness::read_text(dir / "stderr.txt").find("standard output is a terminal"), std::string::npos);
    close(controller);
    close(terminal);
}

// A folder that is not there is said one way, whichever output names it.
TEST(CommandLine, AMissingFolderIsWordedOneWayForEveryOutput) {
    const std::vector<std::string> cases[] = {
        {"--output", "gone/a.png"},
        {"--output", "gone/%04d.png"},
        {"--output", "gone/a.gif"},
        {"--output", "a.png", "--trace", "gone/t.json"},
        {"--output", "a.png", "--events", "gone/e.csv"},
    };
    for (const auto& outputs : cases) {
        SCOPED_TRACE(joined(outputs));
        ScratchDir dir;
        std::vector<std::string> args{"record", "--frames", "3"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const test::Run run = run_tubes(args, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(": the folder gone/ does not exist\n"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(CommandLine, ShowingWithNeitherDisplayNorTerminalPointsToRecord) {
    ScratchDir dir;
    const test::Run run = run_tubes({}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("no window could be opened (DISPLAY is not set) and there is no terminal to draw it in; "
                           "use '" TUBES_BINARY " record --frames N --output FILE'"),
              std::string::npos)
        << run.err;

    const test::Run terminal = run_tubes({"--display", "terminal"}, dir.path());
    EXPECT_EQ(terminal.exit_code, 1);
    EXPECT_NE(terminal.err.find("not a terminal"), std::string::npos) << terminal.err;
}

// The commands a message tells you to run are written as you ran the program,
// to paste where you are: ./tubes beside the README (the script there starts
// the build under its own name), tubes from the PATH, a path as typed.
TEST(CommandLine, WhatItSaysToRunNextIsWrittenAsItWasStarted) {
    ScratchDir dir;
    std::filesystem::copy_file(TUBES_SOURCE_DIR "/tubes", dir.path() / "tubes");
    std::filesystem::create_directory_symlink(std::filesystem::path(TUBES_BINARY).parent_path(), dir.path() / "build");
    const test::Run wrapped = test::run_program("./tubes", {"--timming", "vlb"}, dir.path());
    EXPECT_EQ(wrapped.exit_code, 2) << wrapped.err;
    EXPECT_NE(wrapped.err.find("did you mean --timing? (see './tubes --help')"), std::string::npos) << wrapped.err;
    const test::Run shown = test::run_program("./tubes", {}, dir.path());
    EXPECT_NE(shown.err.find("use './tubes record --frames N --output FILE'"), std::string::npos) << shown.err;
    const test::Run misplaced = test::run_program("build/tubes", {"--frames", "3"}, dir.path());
    EXPECT_NE(misplaced.err.find("(build/tubes record --frames N --output FILE ...) (see 'build/tubes --help')"),
              std::string::npos)
        << misplaced.err;
}

} // namespace
