// The `tubes` command line read and checked with CLI11: its options, the rules
// for their values (the run layer's, the pages' too), the frames a recording
// asks for, and the messages for what cannot be read. Nothing is run here.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli.hpp"
#include "cli/help.hpp"
#include "cli/usage.hpp"
#include "record/record.hpp"
#include "run/values.hpp"

namespace cli {

// Empty when the text is not a decimal number from min to max. parse_cli takes the result without
// a test, because by then the option's own check has accepted the same text; the range given here
// must therefore not be narrower than the check's.
std::optional<uint64_t> parse_decimal(const std::string& text, uint64_t min, uint64_t max) {
    return run::ValueRule::number(min, max).read(text);
}

namespace {

// Every message about a value has one form, "OPTION: 'VALUE' is not ...",
// which CLI11 puts together from the option's name and the run layer's words,
// the same as the pages'. A name is read without regard to case and kept as
// the list writes it (ISA8 is isa8).
//
// CLI11 would read 010 as octal and 0x10 as hex; every number here is decimal,
// so numbers are taken as text, checked here, and converted by parse_decimal.
CLI::Validator checked(const run::ValueRule rule) {
    // CLI11 takes an empty string from a validator as "accepted" and anything else as the message
    // of the error it throws. Under transform the changed text is what gets stored; under check
    // CLI11 works on a copy and keeps what was typed. The rule is captured by value, since the
    // validator lives on in the option after this function returns.
    return CLI::Validator(
        [rule](std::string& text) -> std::string {
            const auto value = rule.read(text);
            if (!value)
                return run::refusal(rule, text);
            // For a rule with names the value read is an index into them: "GIF" gives 2 in
            // FORMAT_NAMES, and "gif" is stored, so later code need compare only one spelling. A
            // number rule has no names and leaves the text alone.
            if (!rule.names().empty())
                text = std::string(rule.names()[*value]);
            return {};
        },
        "");
}

constexpr std::array<std::string_view, 3> DISPLAY_NAMES = {"auto", "window", "terminal"};
constexpr std::array<std::string_view, 5> FORMAT_NAMES = {"png", "apng", "gif", "webm", "mp4"};
// Only the width needs the limit: at 4:3 the height is always the smaller side.
constexpr uint64_t MAX_SCALE = record::MAX_RECORDED_SIZE / pc::FRAME_WIDTH; // 25: 8000x6000
constexpr uint64_t MAX_OPS_PER_FRAME = 1'000'000'000;
// The frame options are checked against run::FRAME but converted with record's maximum. Were that
// one smaller, a number could pass the check and then convert to nothing, which parse_cli would
// still dereference.
static_assert(record::MAX_RECORDED_FRAMES == run::MAX_FRAME, "--frames takes the frames the pages take");

// The long options and subcommands a command line may name where `at` stands.
std::vector<std::string> names_at(const CLI::App& at) {
    // CLI11 keeps long names without their dashes, so they are put back to compare with what was
    // typed. Short names are left out.
    std::vector<std::string> names;
    for (const CLI::Option* option : at.get_options())
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
    for (const CLI::App* sub : at.get_subcommands({}))
        names.push_back(sub->get_name());
    return names;
}

// Names an argument CLI11 could not place (`at` is where it stood: the program,
// record or inspect), with what to do about it: where the option belongs, or
// the name nearest to what was typed.
std::string unexpected(const std::string& argument, const CLI::App& at, const CLI::App& app, const CLI::App& rec) {
    // Drops a value joined to the name, so --frames=10 is looked up as --frames; without '=' find
    // gives npos and the whole argument stays.
    const std::string name = argument.substr(0, argument.find('='));
    const bool option = name.rfind("--", 0) == 0;
    // `at` and `rec` are compared by address: they are the same object only when the argument
    // stood after 'record'. So `tubes --frames 10` is told where --frames belongs, and the test
    // below covers the reverse, as in `tubes record --fullscreen`.
    if (&at != &rec && option && rec.get_option_no_throw(name) != nullptr)
        return name + " is an option of record: put it after 'record' (" + command() +
               " record --frames N --output FILE ...)";
    if (&at == &rec && option && app.get_option_no_throw(name) != nullptr)
        return name + " applies to showing the effect, not to recording it";
    std::string message = "unexpected argument '" + run::shown(argument) + "'";
    const std::vector<std::string> names = names_at(at);
    // The views point into `names`, which has to stay alive and unchanged while they are used.
    const std::vector<std::string_view> views(names.begin(), names.end());
    // nearest may find nothing close enough, and the message then ends with the argument.
    if (const auto near = run::nearest(name, views))
        message += "; did you mean " + std::string(*near) + "?";
    return message;
}

// The frames a recording asks for: --frames (the last), --count (how many) or
// --loop (one period), from --first.
void resolve_frames(CommandLine& line) {
    // Zero means "not given" in first, count and frames: their options take numbers from 1, so a
    // typed one cannot be 0. On return first and frames hold the range to record, both ends
    // included; what cannot be met is thrown as a UsageError, which parse_cli reports.
    if (line.frames == 0 && line.count == 0 && !line.loop)
        throw UsageError("record needs --frames N (the last frame), --count N or --loop");
    if (line.output.empty())
        throw UsageError("record needs --output FILE");
    // Filled in before the test below and the sum further down, which both need a real frame
    // number.
    if (line.first == 0)
        line.first = line.loop ? record::LOOP_FIRST_FRAME : 1;
    if (line.loop && line.first < record::LOOP_FIRST_FRAME)
        throw UsageError(
            "--loop: frame 1 is the mode set's blank page and would flash in every loop; use --first 2 or later");
    // Stays 0 when --frames was given, and line.frames is then kept as typed.
    const uint64_t count = line.loop ? record::LOOP_FRAMES : line.count;
    if (count != 0) {
        // Minus 1 because the first frame is one of the count: --first 100 --count 50 ends at 149,
        // and --loop with its default start at 2 + 512 - 1 = 513.
        line.frames = line.first + count - 1;
        if (line.frames > record::MAX_RECORDED_FRAMES)
            throw UsageError(std::string(line.loop ? "--loop" : "--count") + ": " + std::to_string(count) +
                             " frames from frame " + std::to_string(line.first) + " would end after frame " +
                             std::to_string(record::MAX_RECORDED_FRAMES) + ", the last that can be recorded");
    }
    // --frames is the last frame, not a count (as scripts have it): say what
    // gives the count meant.
    if (line.first > line.frames)
        throw UsageError("--frames " + std::to_string(line.frames) + " is the last frame, and --first " +
                         std::to_string(line.first) + " is after it; for " + std::to_string(line.frames) +
                         " frames from frame " + std::to_string(line.first) + " write --first " +
                         std::to_string(line.first) + " --count " + std::to_string(line.frames));
}

} // namespace

// Empty when the line was read and the program should go on; otherwise the exit status, with the
// help, version or error already dealt with. CLI11 writes some options straight into `line` while
// it parses; the numbers and the subcommands' --timing go through local strings and are moved over
// afterwards, so on an error `line` may be partly filled.
std::optional<int> parse_cli(int argc, char** argv, CommandLine& line) {
    CLI::App app("Eighteen shaded tubes sway on a travelling sine wave, drawn with VGA latched copies in mode "
                 "0x0D on an emulated PC.\nShown in a window or in the terminal; `tubes record` writes it to a file. "
                 "Press Space to end.",
                 "tubes");
    // Set before the subcommands are added: CLI11 copies the formatter, the option defaults and
    // the allowance for extras from the parent when a subcommand is made, and later changes would
    // not reach it. The footer is copied too, which is why each subcommand sets its own.
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(show_footer());
    // Applies to options added after this line. CLI11 would otherwise refuse a second --timing as
    // an error.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Arguments CLI11 cannot place are kept in remaining() and not thrown, so that unexpected()
    // can word the message.
    app.allow_extras();
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "tubes " TUBES_VERSION, "Print the version and exit");
    static const char* const TIMING_HELP = "isa8 (default, 1 us an access), isa16, vlb, instant (0)";
    app.add_option("--timing", line.timing, TIMING_HELP)->option_text("PRESET")->transform(checked(run::TIMING));
    auto* display = app.add_option("--display", line.display,
                                   "auto (default: a window, else this terminal), window, terminal")
                        ->option_text("WHERE")
                        ->transform(checked(run::ValueRule::choice(DISPLAY_NAMES)));
    auto* sync = app.add_option("--sync", line.sync, "clock (default: the emulated 70.086 Hz) or display (its refresh)")
                     ->option_text("HOW")
                     ->transform(checked(run::SYNC));
    auto* fullscreen = app.add_flag("--fullscreen", line.fullscreen, "Start the window in full screen");

    CLI::App* rec = app.add_subcommand("record", "Run headless and write what the display showed to a file");
    rec->allow_extras();
    rec->footer(record_footer());
    rec->set_help_flag("-h,--help", "Print this help and exit");
    // CLI11 holds references to these strings and writes to them during app.parse, so they have to
    // live in this function's scope until then.
    std::string frames, count, first, scale;
    const std::string frame_range = "1-" + std::to_string(run::MAX_FRAME);
    auto* frames_option = rec->add_option("--frames", frames, "The last frame to record, " + frame_range)
                              ->option_text("N")
                              ->check(checked(run::FRAME));
    // CLI11 makes an exclusion hold both ways, so it is enough to name it on one of the two
    // options. Here and at --loop that leaves at most one of --frames, --count and --loop.
    auto* count_option = rec->add_option("--count", count, "How many frames to record from --first, " + frame_range)
                             ->option_text("N")
                             ->check(checked(run::FRAME))
                             ->excludes(frames_option);
    auto* first_option = rec->add_option("--first", first,
                                         "The first frame, " + frame_range + " (default 1; 2 with --loop)")
                             ->option_text("N")
                             ->check(checked(run::FRAME));
    rec->add_flag("--loop", line.loop, "512 frames from --first (default 2): a seamless loop")
        ->excludes(frames_option)
        ->excludes(count_option);
    auto* size = rec->add_option("--size", line.size,
                                 "W x H, each 1-" + std::to_string(record::MAX_RECORDED_SIZE) +
                                     ": the picture at 4:3, sharp-scaled, black around it (default 320x200: the "
                                     "exact pixels, which most players show at 16:10)")
                     ->option_text("WxH");
    auto* scale_option = rec->add_option("--scale", scale,
                                         "N times 320x240, 1-" + std::to_string(MAX_SCALE) + ": 4:3 in square pixels")
                             ->option_text("N")
                             ->check(checked(run::ValueRule::number(1, MAX_SCALE)))
                             ->excludes(size);
    rec->add_option("--output", line.output,
                    "FILE.png (the last frame), FRAMES%04d.png (a PNG a frame), FILE.apng, FILE.gif, FILE.webm, "
                    "FILE.mp4; - for standard output (png, gif, webm), with --format")
        ->option_text("FILE");
    rec->add_option("--format", line.format, "png, apng, gif, webm or mp4, whatever the output's name")
        ->option_text("FORMAT")
        ->transform(checked(run::ValueRule::choice(FORMAT_NAMES)));
    // Kept apart from line.timing, which the program's own --timing writes, so that the two can be
    // put in order after the parse.
    std::string record_timing;
    auto* rec_timing =
        rec->add_option("--timing", record_timing, TIMING_HELP)->option_text("PRESET")->transform(checked(run::TIMING));
    auto* keys = rec->add_option("--keys", line.keys,
                                 "Scan codes after given frames: 10:1c,11:9c presses Enter after frame 10, "
                                 "releases it after 11 (0: before the start)")
                     ->option_text("FRAME:HEX,...");
    rec->add_option("--trace", line.trace, "Also write marks and bus operations as a Chrome trace")
        ->option_text("FILE.json");
    rec->add_option("--events", line.events, "Also write every bus operation, as FILE.csv or .json")
        ->option_text("FILE");
    rec->add_flag("--inspect", line.record_inspect, "Record the inspector's panels, at their own size");
    std::string ops_per_frame;
    auto* ops = rec->add_option("--ops-per-frame", ops_per_frame,
                                "With --inspect: N operations a picture, 1-" + std::to_string(MAX_OPS_PER_FRAME))
                    ->option_text("N")
                    ->check(checked(run::ValueRule::number(1, MAX_OPS_PER_FRAME)));
    rec->add_flag("--verbose", line.verbose, "Let libav's log lines through (or TUBES_VERBOSE=1)");
    rec->add_flag("--stats", line.stats, "At exit, print the last frame's counts as JSON");

    CLI::App* ins = app.add_subcommand(
        "inspect", "The effect in a window beside panels that show each frame being built, bus operation by bus "
                   "operation: pause, step, take the tour");
    ins->footer(inspect_footer());
    ins->set_help_flag("-h,--help", "Print this help and exit");
    std::string inspect_timing;
    auto* ins_timing = ins->add_option("--timing", inspect_timing, TIMING_HELP)
                           ->option_text("PRESET")
                           ->transform(checked(run::TIMING));

    // Passes on the subcommand the mistake belongs to, or an empty string when neither was
    // reached. Called from the catch clauses, when CLI11 has already marked the subcommand it
    // entered.
    const auto usage = [&](const std::string& message) {
        return usage_error(message, rec->parsed() ? "record" : ins->parsed() ? "inspect" : "");
    };

    try {
        app.parse(argc, argv);
        // Each level keeps its own leftovers, so each is asked in turn, and the level handed to
        // unexpected() decides which names it suggests. Only the first leftover is reported.
        if (!app.remaining().empty())
            throw UsageError(unexpected(app.remaining().front(), app, app, *rec));
        if (!rec->remaining().empty())
            throw UsageError(unexpected(rec->remaining().front(), *rec, app, *rec));
        if (!ins->remaining().empty())
            throw UsageError(unexpected(ins->remaining().front(), *ins, app, *rec));
        // count() tells an option that was typed from one left at its default, which the stored
        // value alone cannot show.
        line.keys_given = keys->count() > 0;
        line.size_given = size->count() > 0;
        line.record = rec->parsed();
        line.inspect = ins->parsed();
        // `tubes --timing vlb inspect --timing isa8` ends with isa8; without the second one vlb
        // stays.
        if (ins_timing->count())
            line.timing = inspect_timing; // the later of the two
        // The strings are converted only if their option was typed; an untyped one is empty and
        // would give no number to dereference.
        if (rec->parsed()) {
            if (frames_option->count())
                line.frames = *parse_decimal(frames, 1, record::MAX_RECORDED_FRAMES);
            if (count_option->count())
                line.count = *parse_decimal(count, 1, record::MAX_RECORDED_FRAMES);
            if (first_option->count())
                line.first = *parse_decimal(first, 1, record::MAX_RECORDED_FRAMES);
            if (scale_option->count())
                line.scale = *parse_decimal(scale, 1, MAX_SCALE);
            if (ops->count())
                line.ops_per_frame = *parse_decimal(ops_per_frame, 1, MAX_OPS_PER_FRAME);
            if (rec_timing->count())
                line.timing = record_timing; // the later of the two
            // Needs the numbers above in place, as it takes a zero for an option not given.
            resolve_frames(line);
            // Given before 'record', these are read by the program itself and are not leftovers,
            // so unexpected() never sees them; they get the same words here.
            for (const CLI::Option* option : {display, sync, fullscreen})
                if (option->count())
                    throw UsageError(option->get_name() + " applies to showing the effect, not to recording it");
        }
    } catch (const CLI::CallForHelp& help) {
        // Help and version reach this function as exceptions. Their types derive from ParseError,
        // as do ExcludesError and ArgumentMismatch, so these clauses have to stand before the one
        // for ParseError, which would report them as mistakes. app.exit prints the text and gives
        // the status.
        return finish_stdout(app.exit(help));
    } catch (const CLI::CallForAllHelp& help) {
        return finish_stdout(app.exit(help));
    } catch (const CLI::CallForVersion& version) {
        return finish_stdout(app.exit(version));
    } catch (const CLI::ExcludesError& error) {
        // CLI11 says "--frames excludes --loop".
        std::string message = error.what();
        // " excludes " is 10 characters long, hence the 10 below: "--frames excludes --loop"
        // becomes "--frames: not with --loop". A message without that word goes out as CLI11 wrote
        // it.
        const size_t at = message.find(" excludes ");
        if (at != std::string::npos)
            message = message.substr(0, at) + ": not with " + message.substr(at + 10);
        return usage(message);
    } catch (const CLI::ArgumentMismatch& error) {
        // CLI11 says "--frames: 1 required N missing".
        std::string message = error.what();
        // Both marks must be found before the text is cut: the example becomes "--frames: a value
        // is missing". Other mismatches, such as too many values, keep CLI11's words.
        const size_t at = message.find(": ");
        if (message.find(" missing") != std::string::npos && at != std::string::npos)
            message = message.substr(0, at) + ": a value is missing";
        return usage(message);
    } catch (const CLI::ParseError& error) {
        // What is left of CLI11's errors, among them the refusals from checked(), whose words are
        // passed on unchanged.
        return usage(error.what());
    } catch (const UsageError& error) {
        // Thrown above by the leftover tests, resolve_frames and the check for display options.
        return usage(error.what());
    }
    return std::nullopt;
}
} // namespace cli
