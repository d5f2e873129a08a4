// The headless front end: frames to PNG, APNG, GIF or video, with scripted keys.
#include "record/record.hpp"

#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "record/picture.hpp"
#include "record/progress.hpp"
#include "record/side_files.hpp"
#include "record/sinks.hpp"
#include "run/host_keyboard.hpp"
#include "run/session.hpp"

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

// The recording's last line: every file it wrote, with its size.
std::string written_line(const Sink& sink, const SideFiles& files) {
    std::string line = "tubes: wrote " + sink.written();
    const auto also = [&](const files::PendingFile& file, bool last) {
        line += (last ? " and " : ", ") + written_file(file);
    };
    if (files.trace)
        also(files.trace->file(), !files.events);
    if (files.events)
        also(files.events->file(), true);
    return line;
}

// One attempt at the recording. Pictures are taken of the screen, as each
// frame is shown, or of a view, at the stepper's stops; the stepper also keeps
// the record of each period that --events writes.
RecordResult record_once(const RecordOptions& options, const Retry& retry) {
    // Made first: a directory that cannot take the file fails before the run.
    const std::unique_ptr<Sink> sink = make_sink(options, retry);
    PictureMaker pictures(options.width, options.height);
    SideFiles files(options, retry.trace_stream, retry.dry);

    // The frames recorded: of the screen, first to frames; of a view, every
    // frame shown until the last picture.
    const bool view = static_cast<bool>(options.view);
    const uint64_t first = view ? 0 : options.first;
    const uint64_t last = view ? std::numeric_limits<uint64_t>::max() : options.frames;
    const uint64_t wanted = view ? options.frames : options.frames - options.first + 1; // pictures

    pc::Machine machine(options.timing);
    RecordResult result;
    ProgressLine progress(options.progress && isatty(STDERR_FILENO), wanted);
    run::HostKeyboard keys(machine, options.keys);
    uint64_t taken = 0; // pictures

    // A view's pictures: frame n is on screen whole once the retrace that ends
    // it has begun, the stop at the start of period n + 1; period 1's stop
    // would show the mode set's partial frame 0, never shown.
    const uint64_t ops = options.ops_per_frame;
    const run::Until next = !view ? run::Until::end() : ops ? run::Until::operations(ops) : run::Until::next_frame();
    const auto take_view = [&](run::Stepper& s) {
        if (!view || (!ops && s.frame().period < 2))
            return next;
        auto picture = std::make_shared<Picture>();
        picture->number = ++taken;
        picture->width = options.view_width;
        picture->height = options.view_height;
        picture->pixels = options.view(s);
        sink->add(picture);
        progress.update(taken);
        if (files.events)
            files.events->foresee(taken, wanted, progress);
        if (taken < options.frames)
            return next;
        keys.end_now();
        return run::Until::end();
    };
    std::optional<run::Stepper> stepper;
    if (view || files.events)
        stepper.emplace(machine, next, take_view);
    std::optional<TraceWriter> trace;
    if (files.trace) {
        // From frame `first`; with the default first frame, 1, the start-up
        // before the mode set (period 0) too.
        trace.emplace(files.trace->writer(), machine, first > 1 ? first : 0, last);
        if (stepper)
            stepper->also(&*trace); // it sees every operation first
        else
            machine.set_observer(&*trace);
    }

    keys.deliver(0);
    machine.set_frame_hook([&](const pc::Frame& frame) {
        if (frame.number >= first && frame.number <= last) {
            if (files.events)
                files.events->frame(stepper->frame()); // period frame.number, complete
            if (!view) {
                if (sink->takes_pixels())
                    sink->add_pixels(pictures.draw(frame));
                else if (!sink->only_last() || frame.number == options.frames)
                    sink->add(pictures.make(frame));
                progress.update(++taken);
                if (files.events)
                    files.events->foresee(taken, wanted, progress);
            }
        }
        if (frame.number <= options.frames) {
            result.last_frame = frame.number;
            result.last_frame_counters = machine.last_frame_counters(); // this frame's period
        }
        // This frame's byte reaches port 0x60 now, so the loop's next poll reads it.
        if (!view && frame.number == options.frames)
            keys.request_end();
        keys.deliver(frame.number);
    });
    result.exit_code = stepper ? stepper->run() : run::run_to_exit(machine);

    if (taken < wanted) {
        std::string written = "nothing written";
        if (!view && options.format == OutputFormat::png && is_frame_pattern(options.output) && taken > 0) {
            sink->finish();
            sink->commit(); // the frames it wrote are kept
            written = "frames " + std::to_string(options.first) + " to " + std::to_string(result.last_frame) +
                      " written";
        }
        throw EndedEarly("the effect ended after " + std::string(view ? "picture " : "frame ") +
                         std::to_string(view ? taken : result.last_frame) + " of " + std::to_string(options.frames) +
                         "; " + written);
    }
    sink->finish();
    if (trace)
        trace->finish();
    if (files.events)
        files.events->finish();
    if (retry.dry)
        return result;
    if (options.before_commit)
        options.before_commit(result);
    // What can still fail is done before any file takes its name: the trace's
    // stream gets it and the files beside the recording are on disk, so that
    // a failure there (a full device, a closed pipe) leaves no recording
    // behind its exit 1. (A stream cannot take back what it got.)
    if (files.trace)
        files.trace->finish_writing();
    if (files.events)
        files.events->finish_writing();
    sink->commit();
    if (files.trace)
        files.trace->commit();
    if (files.events)
        files.events->commit();
    progress.end(written_line(*sink, files));
    return result;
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

RecordResult record(const RecordOptions& options) {
    // An APNG holds one kind of pixel for the whole file, chosen before the
    // first frame: a 4-bit palette, or 8 bits, or RGB; a GIF keeps one palette
    // only if its first frame has every colour. Should the recording bring
    // more colours than the kind holds (the effect has 9; blends at a larger
    // size can have more), or a GIF a colour its first frame lacked (the mode
    // set's blank page has one), the run starts again, the same frames bit for
    // bit, knowing them.
    const auto [width, height] = picture_size(options);
    const bool scaled = width != pc::FRAME_WIDTH || height != pc::FRAME_HEIGHT;
    // Pictures of a few megabytes and more come straight from the kernel and
    // go back to it when freed. By default glibc raises that threshold to the
    // largest block freed so far (up to 32 MiB), and from then on the
    // pictures of a large recording come from the threads' heaps, which keep
    // what was freed: WebM at 3840x2160 held 5.7 GB instead of 3.4.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Fixing that threshold fixes the heaps' trim threshold too, at 128 KiB:
    // a heap then gave back and took again a small picture's pages with every
    // frame, and each time every thread's view of memory had to be told (a
    // seventh of a PNG sequence's processor time). Up to 16 MiB stays.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    Retry retry;
    retry.apng_pixels = scaled ? ApngPixels::palette_8 : ApngPixels::palette_4;
    retry.dry = options.format == OutputFormat::gif && files::is_stream(options.output);
    std::optional<files::PendingFile> trace_stream;
    if (!options.trace.empty() && files::is_stream(options.trace))
        retry.trace_stream = &trace_stream.emplace(options.trace);
    for (;;) {
        try {
            const RecordResult result = record_once(options, retry);
            if (!retry.dry) {
                if (trace_stream)
                    trace_stream->commit();
                return result;
            }
            retry.dry = false; // the colours are known: now the stream
        } catch (const ApngPaletteFull&) {
            retry.apng_pixels = retry.apng_pixels == ApngPixels::palette_4 ? ApngPixels::palette_8 : ApngPixels::rgb;
        } catch (GifPaletteGrew& grew) {
            retry.gif_palette = std::move(grew.colours);
        }
    }
}

} // namespace record
