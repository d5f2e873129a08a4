// A recorded picture: one frame of the emulated display at the recording's size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/machine.hpp"
#include "run/scaler.hpp"

namespace record {

struct Picture {
    uint64_t number = 0; // the emulated frame it shows
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // rows of width pixels, 0x00RRGGBB
};

// Pictures go to worker threads while the emulation runs on: each is shared,
// never changed once made.
using SharedPicture = std::shared_ptr<const Picture>;

// The emulated frames at the recording's size. Larger than 320x200, the frame
// is scaled to 4:3 with the window's sharp scaling and centred, black around it.
class PictureMaker {
public:
    PictureMaker(int width, int height);

    // The frame at the recording's size, valid until the next call.
    const uint32_t* draw(const pc::Frame& frame);
    // The same as a picture of its own, for work on other threads.
    SharedPicture make(const pc::Frame& frame);

private:
    bool scaled() const { return width_ != pc::FRAME_WIDTH || height_ != pc::FRAME_HEIGHT; }

    int width_;
    int height_;
    run::Rect shown_;
    run::SharpScaler scaler_;
    std::vector<uint32_t> canvas_;
};

} // namespace record
