// What the recorder and its video module share. The module, tubes-video.so,
// holds everything that needs libav (GIF, WebM and MP4 through libavcodec and
// libavformat), so that the program loads libav's many libraries only when it
// writes one of those: a PNG, an APNG, the window and the terminal start
// without them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/budget.hpp"

namespace record::video {

enum class Format { gif, webm, mp4 };

struct Settings {
    Format format = Format::webm;
    int width = 0;
    int height = 0;
    uint64_t frames = 0;        // emulated frames the recording will hold
    bool square_pixels = false; // otherwise 5:6, as 320x200 fills a 4:3 screen
    const char* path = nullptr; // the file to write; nothing: descriptor `fd`, a stream that cannot seek
    int fd = 1;
    bool verbose = false;          // libav's own log lines reach stderr
    FrameBudget* budget = nullptr; // frames waiting to be encoded take their bytes from it
    // GIF: the colours of the palette's first entries, in order (see add).
    const uint32_t* palette = nullptr;
    size_t palette_size = 0;
};

// Errors come out as std::runtime_error carrying the reason alone; the
// recorder adds the path.
class Encoder {
public:
    virtual ~Encoder() = default;
    // The next emulated frame, width x height pixels of 0x00RRGGBB. Every frame
    // is given; the format decides which it shows (GIF: every second one).
    // A GIF keeps one palette for all its frames only if the first frame's
    // holds every colour; false when a later frame brought a new one. The
    // recording then starts again, its palette given the colours() so far.
    virtual bool add(const uint32_t* pixels) = 0;
    virtual std::vector<uint32_t> colours() const = 0;
    virtual void finish() = 0; // flushes the encoder and closes the file
};

// The module's one entry, looked up by name; the number changes whenever
// Settings or Encoder do, so a stale module is refused instead of misread.
using OpenFunction = Encoder*(const Settings&);
inline constexpr char OPEN_SYMBOL[] = "tubes_video_open_3";
inline constexpr char MODULE_NAME[] = "tubes-video.so";

// ---- video_module.cpp (the program's side) --------------------------------------

// The module or a library it needs could not be loaded: the message says which.
struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Loads the module on first use, from beside the executable, then from the
// installed program's library folder (TUBES_MODULE_DIR, relative to the
// executable's folder), and opens an encoder. Throws ModuleError, or
// std::runtime_error from the encoder.
std::unique_ptr<Encoder> open_encoder(const Settings& settings);

} // namespace record::video
