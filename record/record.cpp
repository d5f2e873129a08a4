// The headless front end: frames to PNG, APNG or video, with scripted keys.
#include "record/record.hpp"

#include <chrono>
#include <limits>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

#include "control/effect.hpp"
#include "run/png.hpp"
#include "run/output_file.hpp"
#include "run/session.hpp"
#include "record/animation.hpp"
#include "record/trace.hpp"

namespace record {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// One line on stderr, redrawn in place. It appears only once a run has lasted
// half a second, so short recordings stay quiet, and redraws ten times a second.
class ProgressBar {
public:
    ProgressBar(bool enabled, uint64_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}
    ~ProgressBar() {
        if (shown_)
            std::fputs("\n", stderr);
    }

    void update(uint64_t done) {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500) || (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total_))
            return;
        last_ = now;
        shown_ = true;
        constexpr int WIDTH = 40;
        const int filled = static_cast<int>(done * WIDTH / total_);
        std::fprintf(stderr, "\rtubes: frame %llu of %llu [%.*s%*s] %3d%%", static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total_), filled, "========================================",
                     WIDTH - filled, "", static_cast<int>(done * 100 / total_));
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point last_{};
    bool shown_ = false;
};

std::optional<AnimationFormat> animation_format(OutputFormat format) {
    switch (format) {
    case OutputFormat::png: return std::nullopt;
    case OutputFormat::apng: return AnimationFormat::apng;
    case OutputFormat::gif: return AnimationFormat::gif;
    case OutputFormat::webm: return AnimationFormat::webm;
    case OutputFormat::mp4: return AnimationFormat::mp4;
    }
    return std::nullopt;
}

} // namespace

std::optional<OutputFormat> output_format_for(std::string_view path) {
    static constexpr std::pair<std::string_view, OutputFormat> EXTENSIONS[] = {
        {".png", OutputFormat::png},   {".apng", OutputFormat::apng}, {".gif", OutputFormat::gif},
        {".webm", OutputFormat::webm}, {".mp4", OutputFormat::mp4},
    };
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& [extension, format] : EXTENSIONS)
        if (name.size() > extension.size() && ends_with(name, extension))
            return format;
    return std::nullopt;
}

// Pictures of a view instead of the screen, taken at the stepper's stops.
static RecordResult record_view(const RecordOptions& options) {
    run::PendingFile file(options.output);
    std::optional<AnimationWriter> animation;
    if (const auto format = animation_format(options.format))
        animation.emplace(file, *format, options.view_width, options.view_height);
    std::vector<uint32_t> last_picture;
    std::optional<run::PendingFile> trace_file;
    if (!options.trace.empty())
        trace_file.emplace(options.trace);

    pc::Machine machine(options.timing);
    RecordResult result;
    ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.frames);
    auto key = options.keys.begin();
    const auto deliver_keys_up_to = [&](uint64_t frame) {
        for (; key != options.keys.end() && key->frame <= frame; ++key)
            machine.deliver_scan_code(key->code);
    };
    deliver_keys_up_to(0);
    machine.set_frame_hook([&](const pc::Frame& frame) {
        if (frame.number <= options.frames) {
            result.last_frame = frame.number;
            result.last_frame_counters = machine.last_frame_counters();
        }
        deliver_keys_up_to(frame.number);
    });

    const uint64_t ops = options.ops_per_frame;
    const run::Until next = ops ? run::Until::operations(ops) : run::Until::next_frame();
    uint64_t pictures = 0;
    run::Stepper stepper(machine, next, [&](run::Stepper& s) {
        // Frame n is on screen whole once the retrace that ends it has begun:
        // the stop at the start of period n + 1. Period 1's stop would show the
        // mode set's partial frame 0, never shown.
        if (!ops && s.frame().period < 2)
            return next;
        const std::vector<uint32_t>& picture = options.view(s);
        ++pictures;
        if (animation)
            animation->add(picture.data());
        else if (pictures == options.frames)
            last_picture = picture;
        progress.update(pictures);
        if (pictures < options.frames)
            return next;
        s.keyboard().deliver_scan_code(SPACE_SCAN_CODE);
        return run::Until::end();
    });
    std::optional<TraceWriter> trace;
    if (trace_file) {
        trace.emplace(*trace_file, machine, std::numeric_limits<uint64_t>::max()); // every period that ends
        stepper.also(&*trace);
    }
    result.exit_code = stepper.run();

    if (pictures < options.frames)
        throw EndedEarly("the effect ended after picture " + std::to_string(pictures) + " of " +
                         std::to_string(options.frames) + "; nothing written");
    if (animation) {
        animation->finish();
    } else {
        const std::vector<uint8_t> png = run::encode_png(last_picture.data(), options.view_width, options.view_height);
        file.write(png.data(), png.size());
    }
    if (trace)
        trace->finish();
    file.commit();
    if (trace_file)
        trace_file->commit();
    return result;
}

RecordResult record(const RecordOptions& options) {
    if (options.view)
        return record_view(options);
    // Made first: a directory that cannot take the file fails before the run.
    run::PendingFile file(options.output);
    std::optional<AnimationWriter> animation;
    if (const auto format = animation_format(options.format))
        animation.emplace(file, *format);
    auto last_frame = std::make_unique<pc::Frame>();
    std::optional<run::PendingFile> trace_file;
    if (!options.trace.empty())
        trace_file.emplace(options.trace);

    pc::Machine machine(options.timing);
    std::optional<TraceWriter> trace;
    if (trace_file) {
        trace.emplace(*trace_file, machine, options.frames);
        machine.set_observer(&*trace);
    }
    RecordResult result;
    ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.frames);
    auto key = options.keys.begin();
    const auto deliver_keys_up_to = [&](uint64_t frame) {
        for (; key != options.keys.end() && key->frame <= frame; ++key)
            machine.deliver_scan_code(key->code);
    };

    deliver_keys_up_to(0);
    machine.set_frame_hook([&](const pc::Frame& frame) {
        if (frame.number > options.frames)
            return; // the effect is finishing the iteration that reads Space
        if (animation)
            animation->add(frame);
        else if (frame.number == options.frames)
            *last_frame = frame;
        result.last_frame = frame.number;
        result.last_frame_counters = machine.last_frame_counters(); // this frame's period
        progress.update(frame.number);
        // Keys for this frame reach port 0x60 now, so the loop's next poll reads them.
        deliver_keys_up_to(frame.number);
        if (frame.number == options.frames)
            machine.deliver_scan_code(SPACE_SCAN_CODE);
    });
    result.exit_code = run::run_to_exit(machine);

    if (result.last_frame < options.frames)
        throw EndedEarly("the effect ended after frame " + std::to_string(result.last_frame) + " of " +
                         std::to_string(options.frames) + "; nothing written");
    if (animation) {
        animation->finish();
    } else {
        const std::vector<uint8_t> png = run::encode_png(*last_frame);
        file.write(png.data(), png.size());
    }
    if (trace)
        trace->finish();
    file.commit();
    if (trace_file)
        trace_file->commit();
    return result;
}

} // namespace record
