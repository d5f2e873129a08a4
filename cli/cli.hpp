// The `tubes` command line: show the effect, or record it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// Exit codes: the effect's own when it ran to its end; 1 when a file could not
// be written or nothing could show the effect; 2 for a bad command line.
constexpr int EXIT_IO_ERROR = 1;
constexpr int EXIT_USAGE = 2;

// What a command line asks for, once read.
struct CommandLine {
    std::string timing = "isa8";
    std::string display = "auto";
    std::string sync = "clock";
    bool fullscreen = false;
    bool record = false; // the record subcommand
    int64_t frames = 0;
    int64_t first = 0;   // 0: not given
    bool loop = false;
    std::string size;    // WxH, empty: not given
    int64_t scale = 0;   // 0: not given
    std::string output;
    std::string keys;
    bool keys_given = false;
    bool stats = false;
};

// Reads and checks the command line, running nothing. Returns the exit code to
// end with at once (0 after --help or --version, EXIT_USAGE after a usage error,
// its message printed), or nothing when line holds a run to do.
std::optional<int> parse_cli(int argc, char** argv, CommandLine& line);

// Parses the command line and runs what it asks for; returns the exit code.
int run_cli(int argc, char** argv);

} // namespace cli
