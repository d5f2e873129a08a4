// Where a recording's pictures go: one PNG, a PNG a frame, an APNG, or GIF,
// WebM and MP4 through the video module. Each writes under a temporary name
// and puts its file in place only when told to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/apng.hpp"
#include "record/picture.hpp"
#include "record/record.hpp"

namespace record {

// Each frame's picture as a picture of its own, or, for a sink that uses each
// at once, as pixels that need not outlive the call.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void add(const SharedPicture& picture) = 0;
    virtual bool takes_pixels() const { return false; }
    virtual void add_pixels(const uint32_t*) {}
    virtual bool only_last() const { return false; } // needs no picture but the last frame's
    // Everything encoded and written; nothing has taken its name yet, except
    // the files of a PNG sequence under names that were free, each in place
    // once complete (a sink that goes uncommitted removes them).
    virtual void finish() = 0;
    virtual void commit() = 0; // the file takes its name
    // What was written, for the recording's last line: "out.gif (1.2 MB)".
    virtual std::string written() const = 0;
};

// A GIF's palette must grow; start again with these colours first.
struct GifPaletteGrew {
    std::vector<uint32_t> colours;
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
Size picture_size(const RecordOptions& options);

// The sink the options ask for, its file made at once, so that a folder that
// cannot take it fails before the run. Throws files::IoError.
std::unique_ptr<Sink> make_sink(const RecordOptions& options, const Retry& retry);

// How the last line names what a file holds: "out.gif (1.2 MB)", the path as
// given; "standard output" for "-".
std::string written_file(const files::PendingFile& file);

} // namespace record
