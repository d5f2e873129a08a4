// The `tubes` command line, with CLI11.
//
//   tubes [--timing PRESET] [--display auto|window|terminal] [--sync clock|display] [--fullscreen]
//   tubes record --frames N|--loop --output FILE|- [--first N] [--size WxH|--scale N] [--format F]
//                [--timing PRESET] [--keys SCRIPT] [--stats] [--trace FILE.json] [--events FILE.csv|.json]
//                [--inspect [--ops-per-frame N]]
//   tubes inspect [--timing PRESET]
//
// The options configure the emulated PC and its front ends, as an emulator's
// would; the effect itself takes none.
#include "cli/cli.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "explain/explain.hpp"
#include "files/output_file.hpp"
#include "files/png.hpp"
#include "inspect/inspect.hpp"
#include "record/record.hpp"
#include "run/key_script.hpp"
#include "run/stats.hpp"
#include "run/values.hpp"
#include "terminal/terminal.hpp"
#include "window/window.hpp"

namespace cli {

std::optional<uint64_t> parse_decimal(const std::string& text, uint64_t min, uint64_t max) {
    return run::ValueRule::number(min, max).read(text);
}

std::string escaped(const std::string& text) { return run::escaped(text); }

namespace {

// A command line that parsed but asks for something impossible.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every message about a value has one form, "OPTION: 'VALUE' is not ...",
// which CLI11 puts together from the option's name and the run layer's words,
// the same as the pages'. A name is read without regard to case and kept as
// the list writes it (ISA8 is isa8).
//
// CLI11 would read 010 as octal and 0x10 as hex; every number here is decimal,
// so numbers are taken as text, checked here, and converted by parse_decimal.
CLI::Validator checked(const run::ValueRule rule) {
    return CLI::Validator(
        [rule](std::string& text) -> std::string {
            const auto value = rule.read(text);
            if (!value)
                return run::refusal(rule, text);
            if (!rule.names().empty())
                text = std::string(rule.names()[*value]);
            return {};
        },
        "");
}

constexpr std::array<std::string_view, 3> DISPLAY_NAMES = {"auto", "window", "terminal"};
constexpr std::array<std::string_view, 5> FORMAT_NAMES = {"png", "apng", "gif", "webm", "mp4"};
constexpr uint64_t MAX_SCALE = record::MAX_RECORDED_SIZE / pc::FRAME_WIDTH; // 25: 8000x6000
constexpr uint64_t MAX_OPS_PER_FRAME = 1'000'000'000;
static_assert(record::MAX_RECORDED_FRAMES == run::MAX_FRAME, "--frames takes the frames the pages take");

} // namespace

namespace {

// Help whose first column holds each option and its placeholder only: CLI11's
// notes (TEXT:{a,b}, Excludes: ...) would otherwise run into the descriptions,
// which say the same in words.
class HelpFormatter final : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_option_text().empty() ? "" : " " + option->get_option_text();
    }
};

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

int show(const CommandLine& line, const pc::Timing timing) {
    run::ViewOptions view;
    view.timing = timing;
    view.sync_display = line.sync == "display";
    view.fullscreen = line.fullscreen;

    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const bool has_display = set("DISPLAY") || set("WAYLAND_DISPLAY");
    std::string no_window; // why no window opened, when one was tried
    if (line.display == "window" || (line.display == "auto" && has_display)) {
        if (const auto code = window::show(view, &no_window))
            return *code;
        no_window = escaped(no_window); // it may quote DISPLAY
        if (line.display == "window") {
            std::fprintf(stderr, "tubes: no window could be opened: %s\n", no_window.c_str());
            return EXIT_IO_ERROR;
        }
    }
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (terminal && terminal::environment_colours() == terminal::Colours::none) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr,
                     "tubes: this terminal (TERM=%s) shows no colour, so the effect cannot be drawn in it; "
                     "use a colour terminal, a display, or 'tubes record'\n",
                     escaped(term ? term : "").c_str());
        return EXIT_IO_ERROR;
    }
    if (terminal && !no_window.empty())
        std::fprintf(stderr, "tubes: no window could be opened (%s); showing the effect in this terminal\n",
                     no_window.c_str());
    if (terminal)
        if (const auto code = terminal::show(view))
            return *code;
    if (line.display == "terminal")
        std::fprintf(stderr, "tubes: standard input and output are not a terminal\n");
    else if (!no_window.empty())
        std::fprintf(stderr,
                     "tubes: no window could be opened (%s) and there is no terminal to show the effect in; "
                     "use 'tubes record --frames N --output FILE' to record it\n",
                     no_window.c_str());
    else
        std::fprintf(stderr, "tubes: no display and no terminal to show the effect in; "
                             "use 'tubes record --frames N --output FILE' to record it\n");
    return EXIT_IO_ERROR;
}

// The inspector needs a window: without a display there is nothing to fall back on.
int inspect_run(const pc::Timing timing) {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "tubes: no display for the inspector's window (DISPLAY is not set)\n");
        return EXIT_IO_ERROR;
    }
    run::ViewOptions view;
    view.timing = timing;
    std::string why_not;
    if (const auto code = inspect::show(view, why_not))
        return *code;
    std::fprintf(stderr, "tubes: no display for the inspector's window (%s)\n", escaped(why_not).c_str());
    return EXIT_IO_ERROR;
}

// How the command line names an output in a message.
std::string named(const char* option, const std::string& path) {
    return path == "-" ? std::string(option) + " -" : std::string(option) + " '" + path + "'";
}

record::OutputFormat output_format(const CommandLine& line) {
    static constexpr std::pair<const char*, record::OutputFormat> NAMES[] = {
        {"png", record::OutputFormat::png},   {"apng", record::OutputFormat::apng}, {"gif", record::OutputFormat::gif},
        {"webm", record::OutputFormat::webm}, {"mp4", record::OutputFormat::mp4},
    };
    // "-", /dev/stdout, a pipe, a device or a socket are written in place
    // and cannot go back.
    const bool streamed = files::is_stream(line.output);
    const int descriptor = streamed ? files::own_descriptor(line.output).value_or(-1) : -1;
    const std::string output = named("--output", line.output);
    if (descriptor == STDOUT_FILENO && files::standard_output_closed())
        throw std::runtime_error("standard output is closed");
    std::optional<record::OutputFormat> format;
    for (const auto& [name, value] : NAMES)
        if (line.format == name)
            format = value;
    if (!format && line.output == "-")
        throw UsageError("--output -: say which format to stream with --format png, gif or webm");
    if (!format)
        format = record::output_format_for(line.output);
    if (!format)
        throw UsageError("--output: '" + line.output +
                         "' has no known extension (.png, .apng, .gif, .webm or .mp4); or give --format");
    // APNG and MP4 are finished by going back to their start (the frame count,
    // the index), which a pipe cannot do; a sequence is many files.
    if (streamed && (*format == record::OutputFormat::apng || *format == record::OutputFormat::mp4))
        throw UsageError(
            output + ": " +
            (line.format.empty() ? std::string(*format == record::OutputFormat::apng ? "apng" : "mp4") : line.format) +
            " cannot be streamed; png, gif and webm can");
    if (descriptor == STDOUT_FILENO && line.stats)
        throw UsageError("--stats and " + output + " both want standard output");
    if (descriptor >= 0 && isatty(descriptor))
        throw UsageError(
            output + ": " +
            (descriptor == STDOUT_FILENO ? "standard output" : "descriptor " + std::to_string(descriptor)) +
            " is a terminal; redirect it to a file or a pipe");
    return *format;
}

// WxH, each side a decimal number from 1 to the largest recorded size, read
// as every number of the command line is.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    const auto width = parse_decimal(text.substr(0, x), 1, record::MAX_RECORDED_SIZE);
    const auto height = parse_decimal(text.substr(x + 1), 1, record::MAX_RECORDED_SIZE);
    if (!width || !height)
        return std::nullopt;
    return std::make_pair(static_cast<int>(*width), static_cast<int>(*height));
}

// The trace and the output must be two files: the same name, the same
// descriptor, the same file by device and inode, or a frame of the sequence.
void check_trace_apart(const CommandLine& line, const record::RecordOptions& options) {
    const std::string both = named("--trace", line.trace) + " and " + named("--output", line.output);
    std::error_code error;
    const auto canonical = [&](const std::string& path) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    };
    if (line.trace == line.output || (line.output != "-" && canonical(line.trace) == canonical(line.output) && !error))
        throw UsageError(both + " name the same file");
    const bool trace_streamed = files::is_stream(line.trace);
    const int trace_descriptor = trace_streamed ? files::own_descriptor(line.trace).value_or(-1) : -1;
    const int output_descriptor = files::is_stream(line.output) ? files::own_descriptor(line.output).value_or(-1) : -1;
    if (trace_descriptor == STDOUT_FILENO && line.stats)
        throw UsageError("--stats and " + named("--trace", line.trace) + " both want standard output");
    if (trace_descriptor >= 0 && trace_descriptor == output_descriptor)
        throw UsageError(both + " both write descriptor " + std::to_string(trace_descriptor) +
                         (trace_descriptor == STDOUT_FILENO ? ", standard output" : ""));
    struct stat trace {
    }, output{};
    if (line.output != "-" && stat(line.trace.c_str(), &trace) == 0 && stat(line.output.c_str(), &output) == 0 &&
        trace.st_dev == output.st_dev && trace.st_ino == output.st_ino)
        throw UsageError(both + " are the same file");
    if (options.format == record::OutputFormat::png && record::is_frame_pattern(line.output)) {
        // The frames' names against the trace's, each in its folder resolved.
        const auto folder_and_name = [&](const std::string& path) {
            const size_t slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
            return std::make_pair(canonical(folder), path.substr(slash == std::string::npos ? 0 : slash + 1));
        };
        const auto [trace_folder, trace_name] = folder_and_name(line.trace);
        const auto [frames_folder, frames_name] = folder_and_name(line.output);
        const auto number = record::frame_number_of(frames_name, trace_name);
        const uint64_t first = options.view ? 1 : options.first;
        if (trace_folder == frames_folder && number && *number >= first && *number <= options.frames)
            throw UsageError(both + ": frame " + std::to_string(*number) + " of the sequence is the trace's file");
    }
}

int record_run(const CommandLine& line, const pc::Timing timing) {
    record::RecordOptions options;
    options.first = line.first;
    options.frames = line.frames;
    if (line.size_given) {
        const auto size = parse_size(line.size);
        if (!size)
            throw UsageError("--size: '" + line.size + "' is not WIDTHxHEIGHT, each from 1 to " +
                             std::to_string(record::MAX_RECORDED_SIZE));
        std::tie(options.width, options.height) = *size;
    } else if (line.scale > 0) {
        // N times 320x240, the picture's 4:3 shape in square pixels.
        options.width = static_cast<int>(line.scale) * pc::FRAME_WIDTH;
        options.height = static_cast<int>(line.scale) * pc::FRAME_WIDTH * 3 / 4;
    }
    options.output = line.output;
    options.timing = timing;
    options.progress = true;
    options.format = output_format(line);
    try {
        if (record::is_frame_pattern(line.output) && options.format != record::OutputFormat::png)
            throw UsageError("--output: only PNG frames can be numbered with %d");
        // A sequence is files, which a folder of descriptors or devices is not.
        const std::string frame = record::is_frame_pattern(line.output)
                                      ? record::frame_file_name(line.output, options.first)
                                      : "";
        if (!frame.empty() && files::is_stream(frame))
            throw UsageError("--output: '" + line.output + "': a PNG sequence cannot be streamed, and '" + frame +
                             "' is not a file");
    } catch (const std::invalid_argument& error) {
        throw UsageError("--output: '" + line.output + "': " + error.what());
    }
    if (options.format == record::OutputFormat::mp4 && (options.width % 2 || options.height % 2))
        throw UsageError("--size: MP4 needs an even width and height");
    if (line.keys_given) {
        try {
            options.keys = run::parse_key_script(line.keys, options.frames);
        } catch (const run::KeyScriptError& error) {
            throw UsageError(std::string("--keys: ") + error.what());
        }
    }

    options.trace = line.trace;
    options.events = line.events;
    if (!line.events.empty()) {
        if (!explain::export_format_for(line.events))
            throw UsageError("--events: '" + line.events + "' must end in .csv or .json");
        std::error_code error;
        const auto events = std::filesystem::weakly_canonical(std::filesystem::absolute(line.events, error), error);
        for (const std::string& other : {line.output, line.trace}) {
            const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(other, error), error);
            if (!other.empty() && (line.events == other || (!error && events == path)))
                throw UsageError("--events and --" + std::string(other == line.output ? "output" : "trace") +
                                 " name the same file, '" + line.events + "'");
        }
    }
    const char* verbose = std::getenv("TUBES_VERBOSE");
    options.verbose = line.verbose || (verbose && *verbose);
    std::shared_ptr<inspect::OffscreenLayout> layout;
    if (line.record_inspect && (!line.size.empty() || line.scale > 0))
        throw UsageError(std::string(line.size.empty() ? "--scale" : "--size") +
                         ": not with --inspect, whose panels are recorded at their own size");
    if (line.record_inspect) {
        layout = std::make_shared<inspect::OffscreenLayout>();
        options.view = [layout](const run::Stepper& stepper) -> const std::vector<uint32_t>& {
            return layout->draw(stepper);
        };
        options.view_width = layout->width();
        options.view_height = layout->height();
        options.ops_per_frame = static_cast<uint64_t>(line.ops_per_frame);
    } else if (line.ops_per_frame) {
        throw UsageError("--ops-per-frame needs --inspect");
    }
    if (!line.trace.empty())
        check_trace_apart(line, options);
    const record::RecordResult result = record::record(options);
    if (line.stats)
        std::printf("%s\n", run::stats_json(result.last_frame, timing, result.last_frame_counters).c_str());
    return result.exit_code;
}

// Names an argument CLI11 could not place, with what to do about it.
std::string unexpected(const std::string& argument, CLI::App& app, CLI::App& rec, bool in_record) {
    const std::string name = argument.substr(0, argument.find('='));
    if (!in_record && name.rfind("--", 0) == 0 && rec.get_option_no_throw(name) != nullptr)
        return name + " is an option of record: put it after 'record' (tubes record --frames N --output FILE ...)";
    if (in_record && name.rfind("--", 0) == 0 && app.get_option_no_throw(name) != nullptr)
        return name + " applies to showing the effect, not to recording it";
    return "unexpected argument '" + run::shown(argument) + "'";
}

// The frames a recording asks for: --frames, or --loop's period, from --first.
void resolve_frames(CommandLine& line) {
    if (line.frames == 0 && !line.loop)
        throw UsageError("record needs --frames N or --loop");
    if (line.output.empty())
        throw UsageError("record needs --output FILE");
    if (line.first == 0)
        line.first = line.loop ? record::LOOP_FIRST_FRAME : 1;
    if (line.loop) {
        if (line.first < record::LOOP_FIRST_FRAME)
            throw UsageError(
                "--loop: frame 1 is the mode set's blank page and would flash in every loop; use --first 2 or later");
        line.frames = line.first + record::LOOP_FRAMES - 1;
        if (line.frames > record::MAX_RECORDED_FRAMES)
            throw UsageError("--first: a loop from frame " + std::to_string(line.first) + " would end after frame " +
                             std::to_string(record::MAX_RECORDED_FRAMES) + ", the last that can be recorded");
    }
    if (line.first > line.frames)
        throw UsageError("--first " + std::to_string(line.first) + " is after the last frame, " +
                         std::to_string(line.frames));
}

} // namespace

std::optional<int> parse_cli(int argc, char** argv, CommandLine& line) {
    CLI::App app("Eighteen shaded tubes sway on a travelling sine wave, drawn with VGA latched copies in mode "
                 "0x0D on an emulated PC.\nShown in a window or in the terminal; `tubes record` writes it to a file. "
                 "Press Space to end.",
                 "tubes");
    // Each option's placeholder (option_text) names what it takes.
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(32);
    app.footer("Keys, in the window and in the terminal: Space ends the effect through its own exit (exit status 0); "
               "every other key reaches the emulated keyboard controller (port 0x60) as scan codes, and the effect "
               "ignores it.\n"
               "In the window: Alt+Enter toggles full screen; F12 saves the frame as tubes-NNNN.png in the current "
               "directory, the lowest free number from 0001; closing the window presses Space.\n"
               "In the terminal: Ctrl+C and Ctrl+Z work as usual, and the terminal is given back as it was.\n"
               "Numbers are decimal. An option given more than once takes its last value, before or after "
               "`record`.\nExit status: the effect's own (0 after Space); 1 when a file or standard output cannot "
               "be written, nothing can show the effect, or a recording's effect ended before its last frame "
               "(nothing is written); 2 for a bad command line; 128 + N after signal N.");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.allow_extras();
    app.set_version_flag("--version", "tubes " TUBES_VERSION, "Print the version and exit");
    static const char* const TIMING_HELP =
        "What the emulated bus charges per access: isa8 (default; 1 us per memory or port access), isa16, vlb, "
        "instant (none: no grey band)";
    app.add_option("--timing", line.timing, TIMING_HELP)->option_text("PRESET")->transform(checked(run::TIMING));
    auto* display = app.add_option("--display", line.display,
                                   "Where to show it: auto (default: a window where there is a display, else this "
                                   "terminal), window, terminal")
                        ->option_text("auto|window|terminal")
                        ->transform(checked(run::ValueRule::choice(DISPLAY_NAMES)));
    auto* sync =
        app.add_option(
               "--sync", line.sync,
               "Pace by the emulated 70.086 Hz clock (clock, default) or one frame per display refresh (display)")
            ->option_text("clock|display")
            ->transform(checked(run::SYNC));
    auto* fullscreen = app.add_flag("--fullscreen", line.fullscreen, "Start the window in full screen");

    CLI::App* rec = app.add_subcommand("record", "Run headless and write what the display showed to FILE");
    rec->allow_extras();
    rec->footer("Numbers are decimal. An option given more than once takes its last value, before or after "
                "`record`.\nThe output appears only when complete. Exit status: 0 once the last frame is written; 1 "
                "when a file or standard output cannot be written, or the effect ended before the last frame "
                "(nothing is written); 2 for a bad command line; 128 + N after signal N.");
    std::string frames, first, scale;
    auto* frames_option = rec->add_option("--frames", frames,
                                          "The last frame to record, 1 to " +
                                              std::to_string(record::MAX_RECORDED_FRAMES) + "; not with --loop")
                              ->option_text("N")
                              ->check(checked(run::FRAME));
    auto* first_option = rec->add_option("--first", first, "The first frame to record (default 1; 2 with --loop)")
                             ->option_text("N")
                             ->check(checked(run::FRAME));
    rec->add_flag("--loop", line.loop,
                  "Record one whole period, 512 frames from --first (frames 2-513 by default), which plays as a "
                  "seamless loop; not with --frames")
        ->excludes(frames_option);
    auto* size = rec->add_option("--size", line.size,
                                 "Record at WIDTHxHEIGHT, the picture at 4:3 with the window's sharp scaling, black "
                                 "around it if the size is not 4:3 (default 320x200, the exact pixels, which most "
                                 "players show at 16:10); not with --scale")
                     ->option_text("WxH");
    auto* scale_option = rec->add_option("--scale", scale,
                                         "Record at N times 320x240, 4:3 in square pixels as every player and site "
                                         "shows it (--scale 3: 960x720); not with --size")
                             ->option_text("N")
                             ->check(checked(run::ValueRule::number(1, MAX_SCALE)))
                             ->excludes(size);
    rec->add_option("--output", line.output,
                    "FILE.png (the last frame), FRAMES%04d.png (one PNG a frame, named by its number), FILE.apng "
                    "(1/70.086 s a frame), FILE.gif (every second frame, whole-centisecond delays that keep the real "
                    "speed), FILE.webm or FILE.mp4 (video); - for standard output (png, gif, webm), with --format")
        ->option_text("FILE");
    rec->add_option("--format", line.format, "The output's format whatever its name")
        ->option_text("png|apng|gif|webm|mp4")
        ->transform(checked(run::ValueRule::choice(FORMAT_NAMES)));
    std::string record_timing;
    auto* rec_timing =
        rec->add_option("--timing", record_timing, TIMING_HELP)->option_text("PRESET")->transform(checked(run::TIMING));
    auto* keys =
        rec->add_option(
               "--keys", line.keys,
               "Scan codes to deliver once given frames have been shown: FRAME:HEX,... (e.g. 10:1c,11:9c; frame 0 is "
               "before the start). Several codes for one frame reach port 0x60 one a frame from that frame on, in "
               "order; none is dropped")
            ->option_text("FRAME:HEX,...");
    rec->add_option("--trace", line.trace,
                    "Also write FILE.json, a trace of each frame's marks and bus operations in emulated time "
                    "(Chrome trace format: Perfetto, chrome://tracing)")
        ->option_text("FILE.json");
    rec->add_option("--events", line.events,
                    "Also write FILE.csv or FILE.json: every bus operation of the frames recorded, one row each "
                    "(frame, op, kind, address, value, planes, time_us, line, dot, mark)")
        ->option_text("FILE.csv|FILE.json");
    rec->add_flag("--inspect", line.record_inspect,
                  "Record the inspector's panels instead of the screen, in any of the formats above, at the "
                  "inspector's own size (so not with --size or --scale)");
    std::string ops_per_frame;
    auto* ops = rec->add_option("--ops-per-frame", ops_per_frame,
                                "With --inspect: each output frame advances N bus operations instead of one emulated "
                                "frame, 1 to 1000000000")
                    ->option_text("N")
                    ->check(checked(run::ValueRule::number(1, MAX_OPS_PER_FRAME)));
    rec->add_flag("--verbose", line.verbose, "Let libav's own log lines through to stderr (or set TUBES_VERBOSE=1)");
    rec->add_flag("--stats", line.stats,
                  "At exit, print the last frame's operation counts and emulated times as one JSON line");

    CLI::App* ins = app.add_subcommand(
        "inspect", "Show the effect in a window beside panels that show each frame being built, bus operation by "
                   "bus operation; pause, step and slow it down");
    ins->footer("Keys: F1 display memory through the palette or one plane at a time; F2 the tour's next stop; F5 "
                "pause or run; F6 one bus operation; F7 to the next mark; F8 to the next band; F9 to the next frame (a "
                "held step key repeats); Alt+Enter toggles full screen; F12 saves the screen as tubes-NNNN.png in the "
                "current directory, as in the window; Space ends the effect through its own exit, every other key "
                "reaches it, and closing the window presses Space.\n"
                "Exit status: the effect's own (0 after Space); 1 when there is no display to open the window on; 2 "
                "for a bad command line; 128 + N after signal N.");
    std::string inspect_timing;
    auto* ins_timing = ins->add_option("--timing", inspect_timing, TIMING_HELP)
                           ->option_text("PRESET")
                           ->transform(checked(run::TIMING));

    const auto usage_error = [&](const std::string& message) {
        std::fprintf(stderr, "tubes: %s (see 'tubes%s --help')\n", escaped(message).c_str(),
                     rec->parsed()   ? " record"
                     : ins->parsed() ? " inspect"
                                     : "");
        return EXIT_USAGE;
    };

    try {
        app.parse(argc, argv);
        if (!app.remaining().empty())
            throw UsageError(unexpected(app.remaining().front(), app, *rec, false));
        if (!rec->remaining().empty())
            throw UsageError(unexpected(rec->remaining().front(), app, *rec, true));
        if (!ins->remaining().empty())
            throw UsageError(unexpected(ins->remaining().front(), app, *rec, false));
        line.keys_given = keys->count() > 0;
        line.size_given = size->count() > 0;
        line.record = rec->parsed();
        line.inspect = ins->parsed();
        if (ins_timing->count())
            line.timing = inspect_timing; // the later of the two
        if (rec->parsed()) {
            if (frames_option->count())
                line.frames = *parse_decimal(frames, 1, record::MAX_RECORDED_FRAMES);
            if (first_option->count())
                line.first = *parse_decimal(first, 1, record::MAX_RECORDED_FRAMES);
            if (scale_option->count())
                line.scale = *parse_decimal(scale, 1, MAX_SCALE);
            if (ops->count())
                line.ops_per_frame = *parse_decimal(ops_per_frame, 1, MAX_OPS_PER_FRAME);
            if (rec_timing->count())
                line.timing = record_timing; // the later of the two
            resolve_frames(line);
            for (const CLI::Option* option : {display, sync, fullscreen})
                if (option->count())
                    throw UsageError(option->get_name() + " applies to showing the effect, not to recording it");
        }
    } catch (const CLI::CallForHelp& help) {
        return finish_stdout(app.exit(help));
    } catch (const CLI::CallForAllHelp& help) {
        return finish_stdout(app.exit(help));
    } catch (const CLI::CallForVersion& version) {
        return finish_stdout(app.exit(version));
    } catch (const CLI::ExcludesError& error) {
        // CLI11 says "--frames excludes --loop".
        std::string message = error.what();
        const size_t at = message.find(" excludes ");
        if (at != std::string::npos)
            message = message.substr(0, at) + ": not with " + message.substr(at + 10);
        return usage_error(message);
    } catch (const CLI::ArgumentMismatch& error) {
        // CLI11 says "--frames: 1 required N missing".
        std::string message = error.what();
        const size_t at = message.find(": ");
        if (message.find(" missing") != std::string::npos && at != std::string::npos)
            message = message.substr(0, at) + ": a value is missing";
        return usage_error(message);
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what());
    } catch (const UsageError& error) {
        return usage_error(error.what());
    }
    return std::nullopt;
}

static int usage_error(const CommandLine& line, const std::string& message) {
    std::fprintf(stderr, "tubes: %s (see 'tubes%s --help')\n", escaped(message).c_str(), line.record ? " record" : "");
    return EXIT_USAGE;
}

int run_cli(int argc, char** argv) {
    // Before anything is opened: a descriptor 0, 1 or 2 closed by whoever
    // started the program would be taken by the next file opened, and what
    // was meant for stderr would land in it.
    files::hold_standard_descriptors();
    CommandLine line;
    if (const auto exit_code = parse_cli(argc, argv, line))
        return *exit_code;

    const pc::Timing timing = *pc::timing_from_name(line.timing);
    try {
        if (line.inspect)
            return finish_stdout(inspect_run(timing));
        return finish_stdout(line.record ? record_run(line, timing) : show(line, timing));
    } catch (const UsageError& error) {
        return usage_error(line, error.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tubes: out of memory\n");
        return EXIT_IO_ERROR;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tubes: %s\n", escaped(error.what()).c_str());
        return EXIT_IO_ERROR;
    }
}

} // namespace cli
