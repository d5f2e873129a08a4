// Fuzzing the `tubes` command line: the input, split at NUL bytes, is the
// argument list. Whatever it holds, parsing ends with help or the version (0), a
// usage error (2), a help text standard output would not take (1), or a run
// whose every setting is one the program can act on; it never throws, and the
// checks a recording makes before it starts (the output format, the key
// script) refuse cleanly what they cannot take.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "pc/machine.hpp"
#include "record/record.hpp"
#include "run/key_script.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_cli: %s\n", what);
        std::abort();
    }
}

constexpr size_t MAX_ARGUMENTS = 16;

bool one_of(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (value == name) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"tubes"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < MAX_ARGUMENTS; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() && arguments.size() < MAX_ARGUMENTS) {
        arguments.push_back(current);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    cli::CommandLine line;
    const std::optional<int> exit_code = cli::parse_cli(static_cast<int>(arguments.size()), argv.data(), line);
    if (exit_code) {
        // EXIT_IO_ERROR: help or the version that standard output did not take.
        require(*exit_code == 0 || *exit_code == cli::EXIT_USAGE || *exit_code == cli::EXIT_IO_ERROR,
                "parsing ended with another exit code");
        return 0;
    }

    require(pc::timing_from_name(line.timing).has_value(), "a run with an unknown timing preset");
    require(one_of(line.display, {"auto", "window", "terminal"}), "a run with an unknown display");
    require(one_of(line.sync, {"clock", "display"}), "a run with an unknown pacing");
    if (!line.record) {
        return 0;
    }
    require(line.frames >= 1 && static_cast<uint64_t>(line.frames) <= record::MAX_RECORDED_FRAMES,
            "a recording of a number of frames out of range");
    require(line.display == "auto" && line.sync == "clock" && !line.fullscreen,
            "a recording with settings of the window");
    record::output_format_for(line.output);
    if (line.keys_given) {
        try {
            run::parse_key_script(line.keys, static_cast<uint64_t>(line.frames));
        } catch (const run::KeyScriptError&) {
        }
    }
    return 0;
}
