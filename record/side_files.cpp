// The trace and the events files, beside the recording.
#include "record/side_files.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

namespace record {

EventsFile::EventsFile(const std::string& path, pc::Timing timing)
    : file_(path), out_(explain::export_format_for(path).value_or(explain::EventExport::Format::csv), timing) {}

void EventsFile::frame(const run::FrameLog& log) {
    out_.frame(log);
    write(out_.take());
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
    return [this](const std::string& text) {
        if (file_)
            file_->write(text.data(), text.size());
        else if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size())
            throw files::IoError(stream_->path(), std::string("a temporary file: ") + std::strerror(errno));
    };
}

void TraceOutput::commit() {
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

SideFiles::SideFiles(const RecordOptions& options, files::PendingFile* trace_stream, bool dry) {
    if (!options.trace.empty() && !dry)
        trace.emplace(options.trace, trace_stream);
    if (!options.events.empty())
        events.emplace(options.events, options.timing);
}

} // namespace record
