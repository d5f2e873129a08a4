// The `tubes` command line, with CLI11.
//
//   tubes [--timing PRESET] [--display auto|window|terminal] [--sync clock|display] [--fullscreen]
//   tubes record --frames N --output FILE [--timing PRESET] [--keys SCRIPT] [--stats] [--trace FILE.json]
//        [--inspect [--ops-per-frame N]]
//   tubes inspect [--timing PRESET]
//
// The options configure the emulated PC and its front ends, as an emulator's
// would; the effect itself takes none.
#include "cli/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "window/window.hpp"
#include "terminal/terminal.hpp"
#include "run/png.hpp"
#include "run/key_script.hpp"
#include "inspect/inspect.hpp"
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

// The inspector needs a window: without a display there is nothing to fall back on.
int inspect_run(const pc::Timing timing) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "tubes: no display for the inspector's window (DISPLAY is not set)\n");
        return EXIT_USAGE;
    }
    run::ViewOptions view;
    view.timing = timing;
    std::string why_not;
    if (const auto code = inspect::show(view, why_not))
        return *code;
    std::fprintf(stderr, "tubes: no display for the inspector's window (%s)\n", why_not.c_str());
    return EXIT_USAGE;
}

int record_run(const CommandLine& line, const pc::Timing timing) {
    record::RecordOptions options;
    options.frames = static_cast<uint64_t>(line.frames);
    options.output = line.output;
    options.timing = timing;
    options.progress = true;
    const auto format = record::output_format_for(line.output);
    if (!format)
        throw UsageError("--output: '" + line.output + "' has no known extension (.png, .apng, .gif, .webm or .mp4)");
    options.format = *format;
    if (line.keys_given) {
        try {
            options.keys = run::parse_key_script(line.keys, options.frames);
        } catch (const run::KeyScriptError& error) {
            throw UsageError(std::string("--keys: ") + error.what());
        }
    }

    options.trace = line.trace;
    if (!line.trace.empty()) {
        std::error_code error;
        const auto trace = std::filesystem::weakly_canonical(std::filesystem::absolute(line.trace, error), error);
        const auto output = std::filesystem::weakly_canonical(std::filesystem::absolute(line.output, error), error);
        if (line.trace == line.output || (!error && trace == output))
            throw UsageError("--trace and --output name the same file, '" + line.output + "'");
    }
    std::shared_ptr<inspect::OffscreenLayout> layout;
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
    const record::RecordResult result = record::record(options);
    if (line.stats)
        std::printf("%s\n", run::stats_json(result.last_frame, timing, result.last_frame_counters).c_str());
    return result.exit_code;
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
    rec->add_option("--frames", line.frames, "Frames to record, 1 to " + std::to_string(record::MAX_RECORDED_FRAMES))
        ->required()
        ->check(CLI::Range(int64_t{1}, static_cast<int64_t>(record::MAX_RECORDED_FRAMES)));
    rec->add_option("--output", line.output,
                    "FILE.png (frame N), FILE.apng or FILE.gif (frames 1 to N), FILE.webm or FILE.mp4 (video)")
        ->required();
    rec->add_option("--timing", line.timing, "As above")->check(TIMING_PRESET);
    auto* keys = rec->add_option("--keys", line.keys,
                    "Scan codes to deliver once given frames have been shown: FRAME:HEX,... (e.g. 10:1c,11:9c; frame 0 is "
                    "before the start)");
    rec->add_option("--trace", line.trace,
                    "Also write FILE.json, a trace of each frame's marks and bus operations in emulated time "
                    "(Chrome trace format: Perfetto, chrome://tracing)");
    rec->add_flag("--inspect", line.record_inspect,
                  "Record the inspector's panels instead of the screen (FILE as above, in the inspector's size)");
    rec->add_option("--ops-per-frame", line.ops_per_frame,
                    "With --inspect: each output frame advances N bus operations instead of one emulated frame, 1 to "
                    "1000000000")
        ->check(CLI::Range(int64_t{1}, int64_t{1'000'000'000}));
    rec->add_flag("--stats", line.stats,
                  "At exit, print the last frame's operation counts and emulated times as one JSON line");

    CLI::App* ins = app.add_subcommand(
        "inspect", "Show the effect in a window beside panels that show each frame being built, bus operation by "
                   "bus operation; pause, step and slow it down");
    ins->add_option("--timing", line.timing, "As above")->check(TIMING_PRESET);

    const auto usage_error = [&](const std::string& message) {
        std::fprintf(stderr, "tubes: %s (see 'tubes%s --help')\n", message.c_str(), rec->parsed() ? " record" : "");
        return EXIT_USAGE;
    };

    try {
        app.parse(argc, argv);
        line.keys_given = keys->count() > 0;
        line.record = rec->parsed();
        line.inspect = ins->parsed();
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
        if (line.inspect)
            return inspect_run(timing);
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
