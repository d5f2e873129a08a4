// The `tubes` command line: show the effect, record it or inspect it. Reading
// and checking it (parse.cpp, with its help in help.cpp and the recorder's
// options checked against their files in record_options.cpp) is apart from
// running what it asks for (cli.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// Exit codes: the effect's own when it ran to its end; 1 when a file could not
// be written, standard output could not take what was printed, nothing could
// show the effect, or the effect ended before the last frame of a recording;
// 2 for a bad command line. A signal that ends the program ends it as that
// signal does (a shell sees 128 + its number).
constexpr int EXIT_IO_ERROR = 1;
constexpr int EXIT_USAGE = 2;

// What a command line asks for, once read.
struct CommandLine {
    std::string timing = "isa8";
    std::string display = "auto";
    std::string sync = "clock";
    bool fullscreen = false;
    bool record = false;  // the record subcommand
    bool inspect = false; // the inspect subcommand
    uint64_t frames = 0;  // the last frame; from --frames, or --count's or --loop's
    uint64_t count = 0;   // --count: how many frames from --first; 0: not given
    uint64_t first = 0;   // 0: not given
    bool loop = false;
    std::string size; // WxH
    bool size_given = false;
    uint64_t scale = 0; // 0: not given
    std::string output; // "-" for standard output
    std::string format; // png, apng, gif, webm or mp4; "" to go by the output's name
    std::string keys;
    bool keys_given = false;
    bool stats = false;
    std::string trace;           // record --trace FILE.json
    std::string events;          // record --events FILE.csv|FILE.json
    bool record_inspect = false; // record --inspect
    uint64_t ops_per_frame = 0;  // record --ops-per-frame N
    bool verbose = false;        // record --verbose
};

// ---- parse.cpp ----------------------------------------------------------------------

// Reads and checks the command line, running nothing. Returns the exit code to
// end with at once (0 after --help or --version, EXIT_USAGE after a usage error,
// EXIT_IO_ERROR when the help or version could not be written, its message
// printed), or nothing when line holds a run to do.
std::optional<int> parse_cli(int argc, char** argv, CommandLine& line);

// A plain decimal number from min to max: digits only (no sign, no 0x, leading
// zeros are still decimal). Returns nothing for anything else.
std::optional<uint64_t> parse_decimal(const std::string& text, uint64_t min, uint64_t max);

// ---- cli.cpp ------------------------------------------------------------------------

// Parses the command line and runs what it asks for; returns the exit code.
int run_cli(int argc, char** argv);

// The program as it was started, from argv[0]: the name alone when the shell
// found it on the PATH, the path as typed otherwise ("./tubes", "build/tubes"),
// "tubes" when there is none. Every message that names a command to run next
// (see '... --help', use '... record ...', F12's) names it so.
const std::string& command();
void set_command(const char* argv0);

// text as one line for a message: a newline, a tab and other control
// characters (an escape that would drive the terminal) written as \n, \t,
// \x1b and so on; every other byte as it is.
std::string escaped(const std::string& text);

} // namespace cli
