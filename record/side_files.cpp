// The trace and the events files, beside the recording.
#include "record/side_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace record {

// Takes in the trace text and bus-operation rows of one recording attempt and holds back what a
// restart would spoil. Event rows go to their pending file frame by frame. Trace text goes to a
// pending file of its own or, when a stream was passed in, to a temporary file, since record() may
// begin again and a stream cannot take back bytes. record_once() calls finish_writing() on both
// before anything is committed.
EventsFile::EventsFile(const std::string& path, pc::Timing timing)
    : file_(path), out_(explain::export_format_for(path).value_or(explain::EventExport::Format::csv), timing) {}

void EventsFile::frame(const run::FrameLog& log) {
    out_.frame(log);
    write(out_.take());
    ++frames_;
}

void EventsFile::foresee(uint64_t done, uint64_t total, ProgressLine& progress) {
    // A frame's rows are about a megabyte as CSV, two as JSON, and the same
    // from one frame to the next within a few per cent (the figure's work
    // hardly varies), so a few frames tell the whole.
    constexpr uint64_t SAMPLE_FRAMES = 8;
    constexpr uint64_t LARGE = 1'000'000'000;
    // The sample is counted in logged frames, but done and total count pictures, which with a view
    // can advance at another pace.
    if (foreseen_ || frames_ < SAMPLE_FRAMES || done == 0 || done >= total)
        return;
    foreseen_ = true;
    const uint64_t written = file_.size();
    // Scales by pictures: 8,000,000 bytes after 8 of 1000 gives 1,000,000,000, just enough for the
    // notice below.
    const double whole = static_cast<double>(written) * static_cast<double>(total) / static_cast<double>(done);
    // Converting a double beyond the range of uint64_t is undefined, hence the cap just under
    // 2^64.
    const uint64_t expected = whole >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(whole);
    const std::string figure = "about " + readable_size(expected) + " for " + std::to_string(total) +
                               (total == 1 ? " frame" : " frames");
    // The room left where a file (not a pipe) takes the rows.
    struct stat info {};
    struct statvfs disk {};
    if (fstat(file_.fd(), &info) == 0 && S_ISREG(info.st_mode) && fstatvfs(file_.fd(), &disk) == 0) {
        const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
        // Only the bytes still to come need room; the min keeps the unsigned subtraction from
        // wrapping when more than the estimate is already written.
        if (expected - std::min(expected, written) > room)
            throw files::IoError(file_.path(), figure + ", more than the " + readable_size(written + room) +
                                                   " its disk has room for");
    }
    if (expected >= LARGE)
        progress.say("tubes: " + files::shown_name(file_.path()) + ": " + figure);
}

void EventsFile::finish() { write(out_.finish()); }

TraceOutput::TraceOutput(const std::string& path, files::PendingFile* stream) : stream_(stream) {
    if (!stream_) {
        file_.emplace(path);
        return;
    }
    spool_ = std::tmpfile();
    if (!spool_)
        throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
}

TraceOutput::~TraceOutput() {
    if (spool_)
        std::fclose(spool_);
}

TraceWriter::Write TraceOutput::writer() {
    // The lambda holds this, so the TraceOutput must stay in place while the writer is used.
    return [this](const std::string& text) {
        if (file_)
            file_->write(text.data(), text.size());
        else if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size())
            throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
    };
}

void TraceOutput::commit() {
    finish_writing();
    if (file_)
        file_->commit();
}

void TraceOutput::finish_writing() {
    if (file_) {
        file_->finish_writing();
        return;
    }
    // commit() calls this again, and the stream must not get the trace twice.
    if (delivered_)
        return;
    delivered_ = true;
    std::rewind(spool_);
    std::vector<char> chunk(1 << 16);
    while (const size_t n = std::fread(chunk.data(), 1, chunk.size(), spool_))
        stream_->write(chunk.data(), n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(spool_))
        throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
}

SideFiles::SideFiles(const RecordOptions& options, files::PendingFile* trace_stream, bool dry) {
    if (!options.trace.empty() && !dry)
        trace.emplace(options.trace, trace_stream);
    if (!options.events.empty())
        events.emplace(options.events, options.timing);
}

} // namespace record
