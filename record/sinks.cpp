// The recording's sinks, one per format.
#include "record/sinks.hpp"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "files/png.hpp"
#include "record/budget.hpp"
#include "record/frame_names.hpp"
#include "record/progress.hpp"
#include "record/video.hpp"
#include "record/workers.hpp"

namespace record {

namespace {

// One PNG of the last frame.
class PngSink final : public Sink {
public:
    explicit PngSink(const std::string& path) : file_(path) {}
    void add(const SharedPicture& picture) override { last_ = picture; }
    bool only_last() const override { return true; }
    void finish() override {
        const std::vector<uint8_t> png = files::encode_png(last_->pixels.data(), last_->width, last_->height);
        file_.write(png.data(), png.size());
    }
    void commit() override { file_.commit(); }
    std::string written() const override { return written_file(file_); }

private:
    files::PendingFile file_;
    SharedPicture last_;
};

// One PNG a frame. Each frame's file is encoded, written and put on disk on
// the workers, every core at once (a file system takes many files' waits for
// the disk together, where one after the other they took most of the time);
// here, in frame order, each takes its name once complete.
//
// A recording that fails (its trace, its events or --stats could not be
// written, or a later frame) leaves nothing, as every format does: the frames
// it put under names that were free are removed again. A frame whose name
// holds an earlier file waits under its temporary name until the recording
// is complete, so that failing leaves that file as it was: only a few
// thousand can wait so (each holds two descriptors and a place among the
// files a signal removes); beyond that, frames replace their files at once.
// A recording the effect ended early keeps the frames it wrote.
class PngSequenceSink final : public Sink {
public:
    PngSequenceSink(const std::string& pattern, int width, int height)
        : names_(pattern), work_([this](Written& file) { hand_on(file); }, 8 * size_t(width) * height, WAITING, AHEAD) {
        // The first file is made at once, so that a folder that cannot take the
        // files fails before the run; the message names the pattern asked for,
        // not a frame's file that was never asked for, and the folder as every
        // output's message does.
        const std::string name = names_.name(0);
        try {
            first_.emplace(name, false, true);
        } catch (const files::IoError& error) {
            throw files::IoError(pattern, error.reason);
        }
        // A run that was killed leaves the frame it was writing, whichever.
        first_->note_leftovers(pattern, [this](std::string_view frame) {
            return names_.number_of(names_.folder() + std::string(frame)).has_value();
        });
        const std::string folder = names_.folder();
        folder_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct rlimit open_files {};
        if (getrlimit(RLIMIT_NOFILE, &open_files) == 0 && open_files.rlim_cur != RLIM_INFINITY) {
            // Room for the workers' files and the rest of the program's.
            const size_t spare = open_files.rlim_cur > 512 ? (open_files.rlim_cur - 512) / 2 : 0;
            waiting_limit_ = std::min(waiting_limit_, spare);
        }
    }
    ~PngSequenceSink() override {
        if (!committed_)
            for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
                const bool here = made->path.compare(0, names_.folder().size(), names_.folder()) == 0 &&
                                  made->path.find('/', names_.folder().size()) == std::string::npos;
                if (here && folder_ >= 0)
                    files::withdraw(folder_, made->path.substr(names_.folder().size()), *made);
                else
                    files::withdraw(AT_FDCWD, made->path, *made);
            }
        if (folder_ >= 0)
            close(folder_);
    }
    void add(const SharedPicture& picture) override {
        first_.reset();
        // Only files: a frame's name that leads to a pipe or device is refused.
        // Leftovers of every frame were looked for once, at the start.
        work_.submit([picture, name = names_.name(picture->number)] {
            const std::vector<uint8_t> png = files::encode_png(picture->pixels.data(), picture->width, picture->height);
            auto file = std::make_unique<files::PendingFile>(name, false, true);
            file->write(png.data(), png.size());
            file->finish_writing();
            return Written{std::move(file), picture->number};
        });
    }
    void finish() override { work_.drain(); }
    void commit() override {
        for (Written& written : waiting_)
            written.file->commit();
        waiting_.clear();
        committed_ = true;
    }
    std::string written() const override {
        if (files_ == 0)
            return "no frames";
        const std::string last = files::shown_name(names_.name(last_number_));
        if (files_ == 1)
            return last + " (" + readable_size(bytes_) + ")";
        return files::shown_name(names_.name(first_number_)) + " to " + last + " (" + std::to_string(files_) +
               " files, " + readable_size(bytes_) + ")";
    }

private:
    // Threads a core: a job spends as long waiting for the disk as encoding.
    static constexpr unsigned WAITING = 2;
    // Frames a thread: each has a temporary file until its turn to be
    // renamed, and a run that is killed leaves those behind.
    static constexpr unsigned AHEAD = 2;

    struct Written {
        std::unique_ptr<files::PendingFile> file;
        uint64_t number;
    };

    void hand_on(Written& written) {
        if (files_++ == 0)
            first_number_ = written.number;
        last_number_ = written.number;
        bytes_ += written.file->size();
        const bool replaces = written.file->replaces();
        if (replaces && waiting_.size() < waiting_limit_) {
            waiting_.push_back(std::move(written));
            return;
        }
        written.file->commit();
        if (!replaces)
            made_.push_back(written.file->placed());
    }

    FrameNames names_;
    std::optional<files::PendingFile> first_;
    int folder_ = -1;    // the frames' folder, held open
    uint64_t files_ = 0; // written
    uint64_t first_number_ = 0, last_number_ = 0;
    uint64_t bytes_ = 0;
    std::vector<Written> waiting_;                    // frames that replace a file, not yet in place
    size_t waiting_limit_ = files::PENDING_SLOTS / 2; // of those, at most
    std::vector<files::PendingFile::Placed> made_;    // frames put under free names
    bool committed_ = false;
    OrderedWorkOf<Written> work_; // last: its threads stop first
};

class ApngSink final : public Sink {
public:
    ApngSink(const std::string& path, const ApngSettings& settings) : file_(path), writer_(file_, settings) {}
    void add(const SharedPicture& picture) override { writer_.add(picture); }
    void finish() override { writer_.finish(); }
    void commit() override { file_.commit(); }
    std::string written() const override { return written_file(file_); }

private:
    files::PendingFile file_;
    ApngWriter writer_;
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
    }
    void commit() override {
        if (!dry_)
            file_->commit();
    }
    std::string written() const override {
        // The module writes a stream itself, uncounted.
        if (file_ && file_->streamed())
            return "the recording to " + files::shown_name(file_->path());
        return file_ ? written_file(*file_) : "";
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

} // namespace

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

std::string written_file(const files::PendingFile& file) {
    return files::shown_name(file.path()) + " (" + readable_size(file.size()) + ")";
}

} // namespace record
