// The headless front end: runs the effect on an emulated PC, feeds it scripted
// keys, and writes what the display showed to a PNG (or one PNG a frame), an
// APNG, a GIF or a video.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.hpp"
#include "record/frame_names.hpp"
#include "run/key_script.hpp"
#include "run/seek.hpp"
#include "run/stepper.hpp"

namespace record {

enum class OutputFormat { png, apng, gif, webm, mp4 };

// By the path's extension, in any case: .png, .apng, .gif, .webm, .mp4.
std::optional<OutputFormat> output_format_for(std::string_view path);

constexpr uint64_t MAX_RECORDED_FRAMES = 1'000'000; // 3 h 58 min of display time

// The figure's motion repeats every 512 frames, so frames 2 to 513 (frame 1 is
// the mode set's blank page) play as a seamless loop.
constexpr uint64_t LOOP_FRAMES = run::PERIOD_FRAMES;
constexpr uint64_t LOOP_FIRST_FRAME = run::FIRST_PERIOD_FRAME;

// The largest recorded picture on either side.
constexpr int MAX_RECORDED_SIZE = 8192;

struct RecordResult;

struct RecordOptions {
    uint64_t first = 1;  // record frames first to frames
    uint64_t frames = 1; // the last frame; a single PNG holds this one
    std::string output;  // a file, or a frame pattern for PNGs
    OutputFormat format = OutputFormat::png;
    // The recording's size. Larger than 320x200, the picture is scaled to 4:3
    // with the window's sharp scaling and centred, black around it.
    int width = pc::FRAME_WIDTH;
    int height = pc::FRAME_HEIGHT;
    pc::Timing timing = pc::Timing::isa8;
    std::vector<run::KeyPress> keys; // frames 0 to `frames`
    bool progress = false;           // a progress line on stderr once the run takes a while
    std::string trace;               // when not empty: a Chrome trace of frames `first` to `frames` (trace.hpp)
    bool verbose = false;            // libav's own log lines on stderr
    // When not empty: every bus operation of the frames recorded (first to
    // frames; with `view`, of every frame shown), one row each, as CSV or JSON
    // by the name's extension (explain::EventExport).
    std::string events;

    // When set, each output picture is this view of the machine (the inspector's
    // layout, view_width x view_height, square pixels) instead of the screen;
    // `frames` counts pictures and `first`, `width` and `height` do not apply.
    // With ops_per_frame 0 a picture is taken as each frame is shown, otherwise
    // after every ops_per_frame bus operations from the start.
    std::function<const std::vector<uint32_t>&(const run::Stepper&)> view;
    int view_width = 0;
    int view_height = 0;
    uint64_t ops_per_frame = 0;

    // When set, called once the recording is complete and before any of its
    // files takes its name: what else the run writes (the --stats line), so
    // that when that fails (throwing files::IoError) nothing is left.
    std::function<void(const RecordResult&)> before_commit;
};

struct RecordResult {
    int exit_code = 0;                     // the effect's
    uint64_t last_frame = 0;               // the last frame recorded
    pc::FrameCounters last_frame_counters; // the operations of that frame's period
};

// The effect ended (a scripted Space) before the last frame was shown.
struct EndedEarly : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Frame n of a run is what the beam scanned out between the n-th and (n+1)-th
// vertical retrace after the mode set: frame 1 is the mode set's blank page,
// frame n >= 2 the page composed during frame n - 1. After the last frame the
// recorder presses Space, so the effect ends through its own exit path.
// Throws IoError (nothing is left behind, except the complete files of a
// sequence), video::ModuleError (GIF, WebM and MP4 need libav) or EndedEarly.
RecordResult record(const RecordOptions& options);

} // namespace record
