// Frames for comparing what a front end showed: PNG files decoded, the
// number of a frame found by running the effect on an emulated PC of our own,
// and frames of random colours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "pc/machine.hpp"

namespace frames {

using Pixels = std::vector<uint32_t>; // 320 x 200, 0x00RRGGBB

// A 320x200 PNG's pixels; empty when the file is missing, unreadable or of
// another size.
Pixels read_png(const std::filesystem::path& path);

// The number of the first frame of a keyless run that equals pixels, looking
// at frames 1 to last.
std::optional<uint64_t> find_frame(const Pixels& pixels, uint64_t last, pc::Timing timing = pc::Timing::isa8);

// A frame of random colours, the same for the same seed: a picture no effect
// frame resembles, for scaling tests.
std::unique_ptr<pc::Frame> random_frame(uint32_t seed);

} // namespace frames
