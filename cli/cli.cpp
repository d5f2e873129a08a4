// The `tubes` command line, with CLI11.
//
//   tubes [--timing PRESET] [--display auto|window|terminal] [--sync clock|display] [--fullscreen]
//   tubes record --frames N|--loop --output FILE [--first N] [--size WxH|--scale N] [--timing PRESET]
//                [--keys SCRIPT] [--stats]
//
// The options configure the emulated PC and its front ends, as an emulator's
// would; the effect itself takes none.
#include "cli/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "window/window.hpp"
#include "terminal/terminal.hpp"
#include "run/png.hpp"
#include "run/key_script.hpp"
#include "record/record.hpp"
#include "run/stats.hpp"

namespace cli {

namespace {

// A command line that parsed but asks for something impossible.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const CLI::Validator TIMING_PRESET(
    [](std::string& name) -> std::string {
        if (pc::timing_from_name(name))
            return {};
        return "unknown timing preset '" + name + "' (isa8, isa16, vlb or instant)";
    },
    "isa8|isa16|vlb|instant");

int show(const CommandLine& line, const pc::Timing timing) {
    run::ViewOptions view;
    view.timing = timing;
    view.sync_display = line.sync == "display";
    view.fullscreen = line.fullscreen;

    const bool has_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (line.display == "window" || (line.display == "auto" && has_display)) {
        if (const auto code = window::show(view))
            return *code;
        if (line.display == "window") {
            std::fprintf(stderr, "tubes: no window could be opened\n");
            return EXIT_IO_ERROR;
        }
    }
    if (const auto code = terminal::show(view))
        return *code;
    if (line.display == "terminal")
        std::fprintf(stderr, "tubes: standard input and output are not a terminal\n");
    else
        std::fprintf(stderr, "tubes: no display and no terminal to show the effect in; "
                             "use 'tubes record --frames N --output FILE' to record it\n");
    return EXIT_IO_ERROR;
}

// WxH, each side a decimal number from 1 to the largest recorded size.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
    const size_t x = text.find('x');
    const auto side = [](const std::string& digits) -> int {
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const int value = std::stoi(digits);
        return value <= record::MAX_RECORDED_SIZE ? value : 0;
    };
    if (x == std::string::npos)
        return std::nullopt;
    const int width = side(text.substr(0, x));
    const int height = side(text.substr(x + 1));
    if (width == 0 || height == 0)
        return std::nullopt;
    return std::make_pair(width, height);
}

int record_run(const CommandLine& line, const pc::Timing timing) {
    record::RecordOptions options;
    options.first = static_cast<uint64_t>(line.first);
    options.frames = static_cast<uint64_t>(line.frames);
    if (!line.size.empty()) {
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
    const auto format = record::output_format_for(line.output);
    if (!format)
        throw UsageError("--output: '" + line.output + "' has no known extension (.png, .apng, .gif, .webm or .mp4)");
    options.format = *format;
    try {
        if (record::is_frame_pattern(line.output) && *format != record::OutputFormat::png)
            throw UsageError("--output: only PNG frames can be numbered with %d");
    } catch (const std::invalid_argument& error) {
        throw UsageError("--output: '" + line.output + "': " + error.what());
    }
    if (*format == record::OutputFormat::mp4 && (options.width % 2 || options.height % 2))
        throw UsageError("--size: MP4 needs an even width and height");
    if (line.keys_given) {
        try {
            options.keys = run::parse_key_script(line.keys, options.frames);
        } catch (const run::KeyScriptError& error) {
            throw UsageError(std::string("--keys: ") + error.what());
        }
    }

    const record::RecordResult result = record::record(options);
    if (line.stats)
        std::printf("%s\n", run::stats_json(result.last_frame, timing, result.last_frame_counters).c_str());
    return result.exit_code;
}

// The frames a recording asks for: --frames, or --loop's period, from --first.
void resolve_frames(CommandLine& line) {
    if (line.frames == 0 && !line.loop)
        throw UsageError("record needs --frames N or --loop");
    if (line.output.empty())
        throw UsageError("record needs --output FILE");
    if (line.first == 0)
        line.first = line.loop ? static_cast<int64_t>(record::LOOP_FIRST_FRAME) : 1;
    if (line.loop) {
        if (line.first < static_cast<int64_t>(record::LOOP_FIRST_FRAME))
            throw UsageError("--loop: frame 1 is the mode set's blank page and would flash in every loop; use --first 2 or later");
        line.frames = line.first + static_cast<int64_t>(record::LOOP_FRAMES) - 1;
        if (line.frames > static_cast<int64_t>(record::MAX_RECORDED_FRAMES))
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
    app.set_version_flag("--version", "tubes " TUBES_VERSION);
    app.add_option("--timing", line.timing, "What the emulated bus charges per access: isa8 (default), isa16, vlb, instant")
        ->check(TIMING_PRESET);
    auto* display = app.add_option("--display", line.display, "Where to show it: auto (default), window, terminal")
                        ->check(CLI::IsMember({"auto", "window", "terminal"}));
    auto* sync = app.add_option("--sync", line.sync,
                                "Pace by the emulated 70.086 Hz clock (clock, default) or one frame per display refresh (display)")
                     ->check(CLI::IsMember({"clock", "display"}));
    auto* fullscreen = app.add_flag("--fullscreen", line.fullscreen, "Start the window in full screen");

    CLI::App* rec = app.add_subcommand("record", "Run headless and write what the display showed to FILE");
    auto* frames = rec->add_option("--frames", line.frames,
                                   "The last frame to record, 1 to " + std::to_string(record::MAX_RECORDED_FRAMES))
                       ->check(CLI::Range(int64_t{1}, static_cast<int64_t>(record::MAX_RECORDED_FRAMES)));
    rec->add_option("--first", line.first, "The first frame to record (default 1; 2 with --loop)")
        ->check(CLI::Range(int64_t{1}, static_cast<int64_t>(record::MAX_RECORDED_FRAMES)));
    rec->add_flag("--loop", line.loop,
                  "Record one whole period, 512 frames from --first (frames 2-513 by default), which plays as a seamless loop")
        ->excludes(frames);
    auto* size = rec->add_option("--size", line.size,
                                 "Record at WIDTHxHEIGHT, the picture at 4:3 with the window's sharp scaling (default 320x200)");
    rec->add_option("--scale", line.scale, "Record at N times 320x240 (--scale 3: 960x720)")
        ->check(CLI::Range(int64_t{1}, int64_t{record::MAX_RECORDED_SIZE / pc::FRAME_WIDTH}))
        ->excludes(size);
    rec->add_option("--output", line.output,
                    "FILE.png (the last frame), FRAMES%04d.png (one PNG a frame, named by its number), FILE.apng, "
                    "FILE.gif (every second frame, at the real speed), FILE.webm or FILE.mp4");
    rec->add_option("--timing", line.timing, "As above")->check(TIMING_PRESET);
    auto* keys = rec->add_option("--keys", line.keys,
                    "Scan codes to deliver once given frames have been shown: FRAME:HEX,... (e.g. 10:1c,11:9c; frame 0 is "
                    "before the start)");
    rec->add_flag("--stats", line.stats,
                  "At exit, print the last frame's operation counts and emulated times as one JSON line");

    const auto usage_error = [&](const std::string& message) {
        std::fprintf(stderr, "tubes: %s (see 'tubes%s --help')\n", message.c_str(), rec->parsed() ? " record" : "");
        return EXIT_USAGE;
    };

    try {
        app.parse(argc, argv);
        line.keys_given = keys->count() > 0;
        line.record = rec->parsed();
        if (rec->parsed())
            resolve_frames(line);
        if (rec->parsed())
            for (const CLI::Option* option : {display, sync, fullscreen})
                if (option->count())
                    throw UsageError(option->get_name() + " applies to showing the effect, not to recording it");
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what());
    } catch (const UsageError& error) {
        return usage_error(error.what());
    }
    return std::nullopt;
}

static int usage_error(const CommandLine& line, const std::string& message) {
    std::fprintf(stderr, "tubes: %s (see 'tubes%s --help')\n", message.c_str(), line.record ? " record" : "");
    return EXIT_USAGE;
}

int run_cli(int argc, char** argv) {
    CommandLine line;
    if (const auto exit_code = parse_cli(argc, argv, line))
        return *exit_code;

    const pc::Timing timing = *pc::timing_from_name(line.timing);
    try {
        return line.record ? record_run(line, timing) : show(line, timing);
    } catch (const UsageError& error) {
        return usage_error(line, error.what());
    } catch (const run::IoError& error) {
        std::fprintf(stderr, "tubes: %s\n", error.what());
        return EXIT_IO_ERROR;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tubes: %s\n", error.what());
        return EXIT_IO_ERROR;
    }
}

} // namespace cli
