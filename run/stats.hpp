// The --stats line: what one frame period cost on the emulated PC.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine.hpp"

namespace run {

// One JSON object on one line, keys in lower_snake_case, e.g.
// {"frame":60,"timing":"isa8","memory_reads":...,"busy_us":9021.4,"frame_us":14268.1}
// busy_us is the emulated time from the retrace start to the period's first
// status read (the drawing, as the grey band shows it); frame_us is the period.
std::string stats_json(uint64_t frame, pc::Timing timing, const pc::FrameCounters& counters);

} // namespace run
