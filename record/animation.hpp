// Recording a run as an animation or a video: APNG, GIF, WebM or MP4, through
// libavformat and libavcodec.
#pragma once

#include <memory>

#include "run/output_file.hpp"
#include "pc/machine.hpp"

namespace record {

enum class AnimationFormat {
    apng, // lossless RGB; each frame shown 533/37356 s (see video.cpp)
    gif,  // palette-exact; each frame shown 2 cs, the shortest delay players honour
    webm, // VP9 lossless; timestamps on the nearest millisecond
    mp4,  // H.264 4:2:0 for ordinary players, not lossless; exact frame rate
};

// Frames are shown at the emulated display's rate, 25175000/359200 Hz, as exactly
// as each container can say it (GIF: see video.cpp).
class AnimationWriter {
public:
    // Sets up the muxer and encoder writing to file's temporary path. Throws
    // IoError naming the file's destination.
    AnimationWriter(run::PendingFile& file, AnimationFormat format);
    // Pictures of another size than the display's (the inspector's layout), each
    // pixel square.
    AnimationWriter(run::PendingFile& file, AnimationFormat format, int width, int height);
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    void add(const pc::Frame& frame); // the next frame, in display order; throws run::IoError
    void add(const uint32_t* pixels); // the next picture of the size given, 0x00RRGGBB
    void finish();                    // flushes the encoder and closes the file; throws run::IoError

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace record
