// A recorded picture: one frame of the emulated display at the recording's size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

} // namespace record
