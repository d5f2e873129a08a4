// What `tubes record` asks of the recorder, checked against the files it names:
// each output's format, whether it can be streamed, and that no two of the
// output, the trace, the events and --stats's standard output are one file.
#include "cli/record_options.hpp"

#include <cstdlib>
#include <unistd.h>

#include "cli/usage.hpp"
#include "explain/explain.hpp"
#include "files/output_file.hpp"
#include "inspect/inspect.hpp"
#include "record/outputs.hpp"
#include "run/key_script.hpp"

namespace cli {

namespace {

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

} // namespace

record::RecordOptions record_options(const CommandLine& line, const pc::Timing timing,
                                     std::shared_ptr<inspect::OffscreenLayout>& layout) {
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
    }
    const char* verbose = std::getenv("TUBES_VERBOSE");
    options.verbose = line.verbose || (verbose && *verbose);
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
    try {
        record::check_outputs_apart(options, line.stats);
    } catch (const record::OutputsClash& clash) {
        throw UsageError(clash.what());
    }
    return options;
}

} // namespace cli
