// The `tubes` program: runs what a command line asks for (show the effect in a
// window or the terminal, record it, inspect it) and says why when it cannot.
//
//   tubes [--timing PRESET] [--display auto|window|terminal] [--sync clock|display] [--fullscreen]
//   tubes record --frames N|--count N|--loop --output FILE|- [--first N] [--size WxH|--scale N] [--format F]
//                [--timing PRESET] [--keys SCRIPT] [--stats] [--trace FILE.json] [--events FILE.csv|.json]
//                [--inspect [--ops-per-frame N]]
//   tubes inspect [--timing PRESET]
//
// The options configure the emulated PC and its front ends, as an emulator's
// would; the effect itself takes none.
#include "cli/cli.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "cli/record_options.hpp"
#include "cli/usage.hpp"
#include "files/output_file.hpp"
#include "inspect/inspect.hpp"
#include "record/record.hpp"
#include "run/stats.hpp"
#include "run/values.hpp"
#include "terminal/terminal.hpp"
#include "window/window.hpp"

namespace cli {

std::string escaped(const std::string& text) { return run::escaped(text); }

namespace {
std::string started_as = "tubes";
} // namespace

const std::string& command() { return started_as; }

void set_command(const char* argv0) { started_as = argv0 == nullptr || *argv0 == '\0' ? "tubes" : escaped(argv0); }

int usage_error(const std::string& message, const std::string& subcommand) {
    std::fprintf(stderr, "tubes: %s (see '%s%s --help')\n", escaped(message).c_str(), command().c_str(),
                 subcommand.empty() ? "" : (" " + subcommand).c_str());
    return EXIT_USAGE;
}

// Writes out what is buffered for standard output; a device that cannot take
// it (a full disk, a closed pipe) is an error, not a silent success.
int finish_stdout(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "tubes: standard output: %s\n", error ? std::strerror(error) : "write error");
        return EXIT_IO_ERROR;
    }
    return code;
}

namespace {

// No window, said the same way wherever one was wanted: why (DISPLAY unset is
// said as such, before anything is tried), and what to use instead.
std::string record_instead() { return "use '" + command() + " record --frames N --output FILE' to record it"; }
std::string inspect_instead() {
    return "use '" + command() +
           " record --inspect --frames N --output FILE' to record its panels, or inspect.html "
           "in a browser";
}

// Why no window can open before one is tried: no display named at all.
std::string no_display_named() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") ? "" : "DISPLAY is not set";
}

void no_window(const char* whose, const std::string& why, const char* and_then) {
    std::fprintf(stderr, "tubes: no window could be opened%s (%s)%s\n", whose, escaped(why).c_str(), and_then);
}

int show(const CommandLine& line, const pc::Timing timing) {
    run::ViewOptions view;
    view.timing = timing;
    view.sync_display = line.sync == "display";
    view.fullscreen = line.fullscreen;
    view.command = command();

    std::string why_not = no_display_named(); // why no window opened, when one was wanted
    const bool display_named = why_not.empty();
    const bool want_window = line.display == "window" || line.display == "auto";
    if (want_window && display_named) {
        if (const auto code = window::show(view, &why_not))
            return *code;
    }
    if (line.display == "window") {
        no_window("", why_not, ("; " + record_instead() + ", or --display terminal in a terminal").c_str());
        return EXIT_IO_ERROR;
    }
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (terminal && terminal::environment_colours() == terminal::Colours::none) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr,
                     "tubes: this terminal (TERM=%s) shows no colour, so the effect cannot be drawn in it; "
                     "use a colour terminal, a display, or '%s record'\n",
                     escaped(term ? term : "").c_str(), command().c_str());
        return EXIT_IO_ERROR;
    }
    // A display that was named but did not answer is worth a line; none at all
    // is what a terminal is for.
    if (terminal && line.display == "auto" && display_named && !why_not.empty())
        no_window("", why_not, "; showing the effect in this terminal");
    if (terminal)
        if (const auto code = terminal::show(view))
            return *code;
    if (line.display == "terminal")
        std::fprintf(stderr, "tubes: standard input and output are not a terminal; %s\n", record_instead().c_str());
    else
        no_window("", why_not, (" and there is no terminal to draw it in; " + record_instead()).c_str());
    return EXIT_IO_ERROR;
}

// The inspector needs a window: without a display there is nothing to fall back on.
int inspect_run(const pc::Timing timing) {
    std::string why_not = no_display_named();
    if (why_not.empty()) {
        run::ViewOptions view;
        view.timing = timing;
        view.command = command();
        if (const auto code = inspect::show(view, why_not))
            return *code;
    }
    no_window(" for the inspector", why_not, ("; " + inspect_instead()).c_str());
    return EXIT_IO_ERROR;
}

int record_run(const CommandLine& line, const pc::Timing timing) {
    std::shared_ptr<inspect::OffscreenLayout> layout;
    record::RecordOptions options = record_options(line, timing, layout);
    // The --stats line goes out before the recording takes its name, so that
    // a line that cannot be written fails the run with nothing left behind.
    if (line.stats)
        options.before_commit = [timing](const record::RecordResult& result) {
            std::printf("%s\n", run::stats_json(result.last_frame, timing, result.last_frame_counters).c_str());
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                const int error = errno;
                throw files::IoError("standard output", error ? std::strerror(error) : "write error");
            }
        };
    return record::record(options).exit_code;
}

} // namespace

int run_cli(int argc, char** argv) {
    // Before anything is opened: a descriptor 0, 1 or 2 closed by whoever
    // started the program would be taken by the next file opened, and what
    // was meant for stderr would land in it.
    files::hold_standard_descriptors();
    files::keep_messages_off_disks();
    set_command(argc > 0 ? argv[0] : nullptr);
    CommandLine line;
    if (const auto exit_code = parse_cli(argc, argv, line))
        return *exit_code;

    const pc::Timing timing = *pc::timing_from_name(line.timing);
    try {
        if (line.inspect)
            return finish_stdout(inspect_run(timing));
        return finish_stdout(line.record ? record_run(line, timing) : show(line, timing));
    } catch (const UsageError& error) {
        return usage_error(error.what(), line.record ? "record" : "");
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tubes: out of memory\n");
        return EXIT_IO_ERROR;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tubes: %s\n", escaped(error.what()).c_str());
        return EXIT_IO_ERROR;
    }
}

} // namespace cli
