// What a recording writes beside its pictures: the trace (--trace) and the bus
// operations of each frame (--events).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "explain/explain.hpp"
#include "files/output_file.hpp"
#include "record/progress.hpp"
#include "record/record.hpp"
#include "record/trace.hpp"

namespace record {

// --events: each period's operations as its frame is shown, written as they come
// so that a long recording holds one frame's rows at a time.
class EventsFile {
public:
    // The command line has checked the name's extension; anything else is CSV.
    EventsFile(const std::string& path, pc::Timing timing);
    void frame(const run::FrameLog& log);
    // `done` of the run's `total` steps taken: once a few frames are written,
    // the file's size at the end, foreseen from theirs, is said on stderr when
    // it is large, and refused (files::IoError naming the figures) when the
    // disk the file goes to has not the room.
    void foresee(uint64_t done, uint64_t total, ProgressLine& progress);
    void finish();                                    // the rest written, closing the JSON
    void finish_writing() { file_.finish_writing(); } // on disk: all that can fail before commit()
    void commit() { file_.commit(); }
    const files::PendingFile& file() const { return file_; }

private:
    void write(const std::string& text) { file_.write(text.data(), text.size()); }
    files::PendingFile file_;
    explain::EventExport out_;
    uint64_t frames_ = 0; // written
    bool foreseen_ = false;
};

// Where the trace goes. A file is written under its temporary name by each
// attempt; a stream (a pipe, standard output) is opened once for them all, and
// an attempt's trace is spooled to an unnamed temporary file and copied there
// only once the attempt succeeded: what an attempt that starts again wrote to
// a stream could not be taken back.
class TraceOutput {
public:
    TraceOutput(const std::string& path, files::PendingFile* stream);
    ~TraceOutput();
    TraceOutput(const TraceOutput&) = delete;
    TraceOutput& operator=(const TraceOutput&) = delete;

    TraceWriter::Write writer();
    // All that can fail before commit(): the stream gets the spool, or the
    // file is on disk. Throws files::IoError.
    void finish_writing();
    void commit(); // the file takes its name (finish_writing() first, if not done)
    const files::PendingFile& file() const { return file_ ? *file_ : *stream_; }

private:
    files::PendingFile* stream_;
    std::optional<files::PendingFile> file_;
    std::FILE* spool_ = nullptr;
    bool delivered_ = false; // the spool copied to the stream
};

// The trace and the events files the options name, made before the run. A dry
// run, which only learns a streamed GIF's colours, makes no trace: the run after
// it writes the trace.
struct SideFiles {
    SideFiles(const RecordOptions& options, files::PendingFile* trace_stream, bool dry);
    std::optional<TraceOutput> trace;
    std::optional<EventsFile> events;
};

} // namespace record
