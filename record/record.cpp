// The headless front end: frames to PNG, APNG, GIF or video, with scripted keys.
#include "record/record.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

#include "explain/explain.hpp"
#include "files/output_file.hpp"
#include "files/png.hpp"
#include "record/apng.hpp"
#include "record/budget.hpp"
#include "record/picture.hpp"
#include "record/trace.hpp"
#include "record/video.hpp"
#include "record/workers.hpp"
#include "run/host_keyboard.hpp"
#include "run/scaler.hpp"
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

// The pieces of a frame pattern: the text before the number (%% already made
// %), the fewest digits, the text after.
struct FramePattern {
    std::string before;
    int digits = 0;
    std::string after;
    bool numbered = false;
};

FramePattern parse_frame_pattern(std::string_view path) {
    FramePattern pattern;
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    for (size_t i = 0; i < path.size(); ++i) {
        std::string& text = pattern.numbered ? pattern.after : pattern.before;
        if (path[i] != '%') {
            text += path[i];
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        int digits = 0;
        if (end + 1 < path.size() && path[end] == '0' && path[end + 1] >= '1' && path[end + 1] <= '9') {
            digits = path[end + 1] - '0';
            end += 2;
        }
        if (end >= path.size() || path[end] != 'd')
            throw std::invalid_argument("'%' must begin %d, %0Nd (N from 1 to 9) or %%");
        if (pattern.numbered)
            throw std::invalid_argument("only one %d may number the frames");
        if (i < name)
            throw std::invalid_argument("the frame number belongs in the file's name, not its folder");
        pattern.numbered = true;
        pattern.digits = digits;
        i = end;
    }
    return pattern;
}

// --events: each period's operations as its frame is shown, written as they come
// so that a long recording holds one frame's rows at a time.
class EventsFile {
public:
    // The command line has checked the name's extension; anything else is CSV.
    EventsFile(const std::string& path, pc::Timing timing)
        : file_(path), out_(explain::export_format_for(path).value_or(explain::EventExport::Format::csv), timing) {}
    void frame(const run::FrameLog& log) {
        out_.frame(log);
        write(out_.take());
    }
    void commit() {
        write(out_.finish());
        file_.commit();
    }

private:
    void write(const std::string& text) { file_.write(text.data(), text.size()); }
    files::PendingFile file_;
    explain::EventExport out_;
};

// One line on stderr, redrawn in place. It appears only once a run has lasted
// half a second, so short recordings stay quiet, and redraws ten times a second.
// The columns of the terminal on standard error, read at each update so that a
// resized terminal is followed; 80 when it does not say.
int terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// What the progress line says in a terminal this many columns wide: never as
// wide as the terminal, so the cursor never wraps to a new line and each update
// overwrites the last in place. The bar narrows first, then goes; at 40
// columns or fewer the percentage is left alone.
std::string progress_text(uint64_t done, uint64_t total, long long seconds_left, int columns) {
    const int percent = static_cast<int>(done * 100 / total);
    char head[64], tail[64];
    std::snprintf(head, sizeof head, "tubes: frame %llu of %llu", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total));
    std::snprintf(tail, sizeof tail, "%3d%%, %lld:%02lld left", percent, seconds_left / 60, seconds_left % 60);
    const int room = columns - 1; // the last column would leave the cursor waiting to wrap
    if (columns > 40) {
        constexpr int MOST = 40, LEAST = 10;
        const int bar = std::min<int>(MOST, room - static_cast<int>(std::strlen(head) + std::strlen(tail)) - 4);
        if (bar >= LEAST) {
            const int filled = static_cast<int>(done * static_cast<uint64_t>(bar) / total);
            return std::string(head) + " [" + std::string(filled, '=') + std::string(bar - filled, ' ') + "] " + tail;
        }
        std::string plain = std::string(head) + ", " + tail;
        if (static_cast<int>(plain.size()) <= room)
            return plain;
    }
    std::string alone = "tubes: " + std::to_string(percent) + "%";
    if (static_cast<int>(alone.size()) > room)
        alone = std::to_string(percent) + "%";
    return static_cast<int>(alone.size()) <= room ? alone : std::string();
}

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
        if (now - start_ < std::chrono::milliseconds(500) ||
            (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total_))
            return;
        last_ = now;
        shown_ = true;
        // What is left at the pace so far, to the next whole second.
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const auto left = static_cast<long long>(elapsed * double(total_ - done) / double(done) + 0.999);
        const int columns = terminal_columns();
        std::string text = progress_text(done, total_, left, columns);
        // Spaces over what a longer line before left, within the same width.
        const size_t room = static_cast<size_t>(std::max(columns - 1, 0));
        const size_t shown = text.size();
        if (text.size() < width_)
            text.append(std::min(width_, room) - std::min(text.size(), std::min(width_, room)), ' ');
        width_ = shown;
        std::fprintf(stderr, "\r%s", text.c_str());
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point last_{};
    bool shown_ = false;
    size_t width_ = 0; // of the text last shown
};

// The emulated frames at the recording's size.
class PictureMaker {
public:
    PictureMaker(int width, int height) : width_(width), height_(height) {
        if (scaled()) {
            shown_ = run::fit_4_3(width, height);
            scaler_.resize(shown_.w, shown_.h);
            canvas_.assign(static_cast<size_t>(width) * height, 0);
        }
    }

    // The frame at the recording's size, valid until the next call.
    const uint32_t* draw(const pc::Frame& frame) {
        if (!scaled())
            return frame.pixels.data();
        // The scaler redraws only the rows that changed: the canvas keeps the
        // picture before.
        scaler_.scale(frame, &canvas_[static_cast<size_t>(shown_.y) * width_ + shown_.x], width_);
        return canvas_.data();
    }

    // The same as a picture of its own, for work on other threads.
    SharedPicture make(const pc::Frame& frame) {
        auto picture = std::make_shared<Picture>();
        picture->number = frame.number;
        picture->width = width_;
        picture->height = height_;
        const uint32_t* pixels = draw(frame);
        picture->pixels.assign(pixels, pixels + static_cast<size_t>(width_) * height_);
        return picture;
    }

private:
    bool scaled() const { return width_ != pc::FRAME_WIDTH || height_ != pc::FRAME_HEIGHT; }

    int width_;
    int height_;
    run::Rect shown_;
    run::SharpScaler scaler_;
    std::vector<uint32_t> canvas_;
};

// Where the pictures go: each frame's as a picture of its own, or, for a
// sink that uses each at once, as pixels that need not outlive the call.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void add(const SharedPicture& picture) = 0;
    virtual bool takes_pixels() const { return false; }
    virtual void add_pixels(const uint32_t*) {}
    virtual void finish() = 0;
    virtual bool only_last() const { return false; } // needs no picture but the last frame's
};

// One PNG of the last frame.
class PngSink final : public Sink {
public:
    explicit PngSink(const std::string& path) : file_(path) {}
    void add(const SharedPicture& picture) override { last_ = picture; }
    bool only_last() const override { return true; }
    void finish() override {
        const std::vector<uint8_t> png = files::encode_png(last_->pixels.data(), last_->width, last_->height);
        file_.write(png.data(), png.size());
        file_.commit();
    }

private:
    files::PendingFile file_;
    SharedPicture last_;
};

// One PNG a frame, encoded on every core and written here in frame order; each
// file appears when complete.
class PngSequenceSink final : public Sink {
public:
    PngSequenceSink(std::string pattern, int width, int height)
        : pattern_(std::move(pattern)),
          work_([this](const OrderedWork::Bytes& png) { write(png); }, 8 * size_t(width) * height) {
        // The first file is made at once, so that a folder that cannot take the
        // files fails before the run; the message names the folder, which is
        // what is wrong, not a frame's file that was never asked for.
        const std::string name = frame_file_name(pattern_, 0);
        try {
            first_.emplace(name, true, true);
        } catch (const files::IoError& error) {
            const auto folder = std::filesystem::path(name).parent_path();
            throw files::IoError(folder.empty() ? "the current directory" : folder.string(),
                                 error.reason + " (the folder the frames go in)");
        }
    }
    void add(const SharedPicture& picture) override {
        first_.reset();
        numbers_.push_back(picture->number);
        work_.submit([picture] { return files::encode_png(picture->pixels.data(), picture->width, picture->height); });
    }
    void finish() override { work_.drain(); }

private:
    void write(const OrderedWork::Bytes& png) {
        // Only files: a frame's name that leads to a pipe or device is refused.
        // Leftovers were looked for once, beside the first file.
        files::PendingFile file(frame_file_name(pattern_, numbers_.front()), false, true);
        numbers_.pop_front();
        file.write(png.data(), png.size());
        file.commit();
    }

    std::string pattern_;
    std::optional<files::PendingFile> first_;
    std::deque<uint64_t> numbers_; // of the frames handed to the workers, in order
    OrderedWork work_;
};

class ApngSink final : public Sink {
public:
    ApngSink(const std::string& path, const ApngSettings& settings) : file_(path), writer_(file_, settings) {}
    void add(const SharedPicture& picture) override { writer_.add(picture); }
    void finish() override {
        writer_.finish();
        file_.commit();
    }

private:
    files::PendingFile file_;
    ApngWriter writer_;
};

// A GIF's palette must grow; start again with these colours first.
struct GifPaletteGrew {
    std::vector<uint32_t> colours;
};

class VideoSink final : public Sink {
public:
    // A dry run only learns the GIF's colours: a stream cannot take back what
    // a first attempt wrote, so it is opened only for the run that writes.
    VideoSink(const std::string& path, video::Settings settings, bool dry) : path_(path), dry_(dry) {
        if (!dry)
            file_.emplace(path);
        settings.path = dry ? "/dev/null" : file_->streamed() ? nullptr : file_->temp_path().c_str();
        settings.fd = dry ? -1 : file_->fd();
        settings.budget = &FrameBudget::process();
        guarded([&] { encoder_ = video::open_encoder(settings); });
    }
    void add(const SharedPicture& picture) override { add_pixels(picture->pixels.data()); }
    bool takes_pixels() const override { return true; }
    void add_pixels(const uint32_t* pixels) override {
        bool added = true;
        guarded([&] { added = encoder_->add(pixels); });
        if (!added)
            throw GifPaletteGrew{encoder_->colours()};
    }
    void finish() override {
        guarded([&] { encoder_->finish(); });
        if (!dry_)
            file_->commit();
    }

private:
    // The module's errors carry the reason; the message names the file too.
    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (const video::ModuleError&) {
            throw;
        } catch (const std::runtime_error& error) {
            throw files::IoError(file_ ? file_->path() : path_, error.what());
        }
    }

    std::string path_;
    std::optional<files::PendingFile> file_;
    bool dry_;
    std::unique_ptr<video::Encoder> encoder_;
};

// Where the trace goes. A file is written under its temporary name by each
// attempt; a stream (a pipe, /dev/stdout) is opened once for them all, and an
// attempt's trace is spooled to an unnamed temporary file and copied there
// only once the attempt succeeded: what an attempt that starts again wrote to
// a stream could not be taken back.
class TraceOutput {
public:
    TraceOutput(const std::string& path, files::PendingFile* stream) : stream_(stream) {
        if (!stream_) {
            file_.emplace(path);
            return;
        }
        spool_ = std::tmpfile();
        if (!spool_)
            throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
    }
    ~TraceOutput() {
        if (spool_)
            std::fclose(spool_);
    }
    TraceOutput(const TraceOutput&) = delete;
    TraceOutput& operator=(const TraceOutput&) = delete;

    TraceWriter::Write writer() {
        return [this](const std::string& text) {
            if (file_)
                file_->write(text.data(), text.size());
            else if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size())
                throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
        };
    }
    void commit() {
        if (file_) {
            file_->commit();
            return;
        }
        std::rewind(spool_);
        std::vector<char> chunk(1 << 16);
        while (const size_t n = std::fread(chunk.data(), 1, chunk.size(), spool_))
            stream_->write(chunk.data(), n);
        if (std::ferror(spool_))
            throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
    }

private:
    files::PendingFile* stream_;
    std::optional<files::PendingFile> file_;
    std::FILE* spool_ = nullptr;
};

// What a recording learnt from an attempt that had to start again.
struct Retry {
    ApngPixels apng_pixels = ApngPixels::palette_4;
    std::vector<uint32_t> gif_palette;
    bool dry = false;                           // a streamed GIF's first runs, until its palette is known
    files::PendingFile* trace_stream = nullptr; // the trace, when it is a stream
};

// The pictures' size: the view's, or the recording's.
struct Size {
    int width;
    int height;
};
Size picture_size(const RecordOptions& options) {
    return options.view ? Size{options.view_width, options.view_height} : Size{options.width, options.height};
}

std::unique_ptr<Sink> make_sink(const RecordOptions& options, const Retry& retry) {
    const auto [width, height] = picture_size(options);
    const bool square = width != pc::FRAME_WIDTH || height != pc::FRAME_HEIGHT;
    const uint64_t count = options.view ? options.frames : options.frames - options.first + 1;
    switch (options.format) {
    case OutputFormat::png:
        if (is_frame_pattern(options.output))
            return std::make_unique<PngSequenceSink>(options.output, width, height);
        return std::make_unique<PngSink>(options.output);
    case OutputFormat::apng:
        return std::make_unique<ApngSink>(options.output,
                                          ApngSettings{width, height, count, square, retry.apng_pixels});
    case OutputFormat::gif:
    case OutputFormat::webm:
    case OutputFormat::mp4: {
        video::Settings settings;
        settings.format = options.format == OutputFormat::gif    ? video::Format::gif
                          : options.format == OutputFormat::webm ? video::Format::webm
                                                                 : video::Format::mp4;
        settings.width = width;
        settings.height = height;
        settings.frames = count;
        settings.square_pixels = square;
        settings.palette = retry.gif_palette.data();
        settings.palette_size = retry.gif_palette.size();
        settings.verbose = options.verbose;
        return std::make_unique<VideoSink>(options.output, settings, retry.dry);
    }
    }
    return nullptr;
}

// The trace and the events files the options name, made before the run. A dry
// run, which only learns a streamed GIF's colours, makes no trace: the run after
// it writes the trace.
struct SideFiles {
    SideFiles(const RecordOptions& options, const Retry& retry) {
        if (!options.trace.empty() && !retry.dry)
            trace.emplace(options.trace, retry.trace_stream);
        if (!options.events.empty())
            events.emplace(options.events, options.timing);
    }
    std::optional<TraceOutput> trace;
    std::optional<EventsFile> events;
};

RecordResult record_once(const RecordOptions& options, const Retry& retry) {
    // Made first: a directory that cannot take the file fails before the run.
    const std::unique_ptr<Sink> sink = make_sink(options, retry);
    PictureMaker pictures(options.width, options.height);
    SideFiles files(options, retry);

    pc::Machine machine(options.timing);
    std::optional<TraceWriter> trace;
    if (files.trace) {
        // From frame `first`; with the default first frame, 1, the start-up
        // before the mode set (period 0) too.
        trace.emplace(files.trace->writer(), machine, options.first > 1 ? options.first : 0, options.frames);
        machine.set_observer(&*trace);
    }
    // The events are the stepper's record of each period, taken as its frame is
    // shown; it never stops, and hands every operation on to the trace.
    std::optional<run::Stepper> log;
    if (files.events) {
        log.emplace(machine, run::Until::end(), [](run::Stepper&) { return run::Until::end(); });
        if (trace)
            log->also(&*trace);
    }
    RecordResult result;
    ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.frames - options.first + 1);
    run::HostKeyboard keys(machine, options.keys);

    keys.deliver(0);
    machine.set_frame_hook([&](const pc::Frame& frame) {
        if (frame.number > options.frames)
            return; // the effect is finishing the iteration that reads Space
        if (frame.number >= options.first) {
            if (files.events)
                files.events->frame(log->frame()); // period frame.number, complete
            if (sink->takes_pixels())
                sink->add_pixels(pictures.draw(frame));
            else if (!sink->only_last() || frame.number == options.frames)
                sink->add(pictures.make(frame));
            progress.update(frame.number - options.first + 1);
        }
        result.last_frame = frame.number;
        result.last_frame_counters = machine.last_frame_counters(); // this frame's period
        // This frame's byte reaches port 0x60 now, so the loop's next poll reads it.
        if (frame.number == options.frames)
            keys.request_end();
        keys.deliver(frame.number);
    });
    result.exit_code = log ? log->run() : run::run_to_exit(machine);

    if (result.last_frame < options.frames) {
        std::string written = "nothing written";
        if (options.format == OutputFormat::png && is_frame_pattern(options.output) &&
            result.last_frame >= options.first) {
            sink->finish();
            written = "frames " + std::to_string(options.first) + " to " + std::to_string(result.last_frame) +
                      " written";
        }
        throw EndedEarly("the effect ended after frame " + std::to_string(result.last_frame) + " of " +
                         std::to_string(options.frames) + "; " + written);
    }
    sink->finish();
    if (trace) {
        trace->finish();
        files.trace->commit();
    }
    if (files.events)
        files.events->commit();
    return result;
}

// Pictures of a view instead of the screen, taken at the stepper's stops.
RecordResult record_view_once(const RecordOptions& options, const Retry& retry) {
    const std::unique_ptr<Sink> sink = make_sink(options, retry);
    SideFiles files(options, retry);

    pc::Machine machine(options.timing);
    RecordResult result;
    ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.frames);
    const run::Stepper* log = nullptr; // the stepper below, once made
    run::HostKeyboard keys(machine, options.keys);
    keys.deliver(0);
    machine.set_frame_hook([&](const pc::Frame& frame) {
        if (files.events && log)
            files.events->frame(log->frame()); // period frame.number, complete
        if (frame.number <= options.frames) {
            result.last_frame = frame.number;
            result.last_frame_counters = machine.last_frame_counters();
        }
        keys.deliver(frame.number);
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
        const std::vector<uint32_t>& view = options.view(s);
        auto picture = std::make_shared<Picture>();
        picture->number = ++pictures;
        picture->width = options.view_width;
        picture->height = options.view_height;
        picture->pixels = view;
        sink->add(picture);
        progress.update(pictures);
        if (pictures < options.frames)
            return next;
        keys.end_now();
        return run::Until::end();
    });
    log = &stepper;
    std::optional<TraceWriter> trace;
    if (files.trace) {
        trace.emplace(files.trace->writer(), machine, 0,
                      std::numeric_limits<uint64_t>::max()); // every period that ends
        stepper.also(&*trace);
    }
    result.exit_code = stepper.run();

    if (pictures < options.frames)
        throw EndedEarly("the effect ended after picture " + std::to_string(pictures) + " of " +
                         std::to_string(options.frames) + "; nothing written");
    sink->finish();
    if (trace) {
        trace->finish();
        files.trace->commit();
    }
    if (files.events)
        files.events->commit();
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

bool is_frame_pattern(std::string_view path) { return parse_frame_pattern(path).numbered; }

std::string frame_file_name(std::string_view path, uint64_t number) {
    const FramePattern pattern = parse_frame_pattern(path);
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<size_t>(pattern.digits))
        digits.insert(0, static_cast<size_t>(pattern.digits) - digits.size(), '0');
    return pattern.before + digits + pattern.after;
}

std::optional<uint64_t> frame_number_of(std::string_view path, std::string_view name) {
    const FramePattern pattern = parse_frame_pattern(path);
    if (!pattern.numbered || name.size() <= pattern.before.size() + pattern.after.size() ||
        name.substr(0, pattern.before.size()) != pattern.before ||
        name.substr(name.size() - pattern.after.size()) != pattern.after)
        return std::nullopt;
    const std::string_view digits = name.substr(pattern.before.size(),
                                                name.size() - pattern.before.size() - pattern.after.size());
    if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const uint64_t number = std::stoull(std::string(digits));
    if (frame_file_name(path, number) != name)
        return std::nullopt; // 007 where the pattern writes 7
    return number;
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
    Retry retry;
    retry.apng_pixels = scaled ? ApngPixels::palette_8 : ApngPixels::palette_4;
    retry.dry = options.format == OutputFormat::gif && files::is_stream(options.output);
    std::optional<files::PendingFile> trace_stream;
    if (!options.trace.empty() && files::is_stream(options.trace))
        retry.trace_stream = &trace_stream.emplace(options.trace);
    for (;;) {
        try {
            const RecordResult result = options.view ? record_view_once(options, retry) : record_once(options, retry);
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
