// How many threads the recorder's work is spread over.
#pragma once

#include <algorithm>
#include <sched.h>
#include <thread>

namespace record {

// The cores this process may run on: its affinity mask, which a container or
// taskset may make smaller than the machine. At most 16: more gain nothing on
// 320x200 frames.
inline unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    const unsigned count = allowed > 0 ? static_cast<unsigned>(allowed) : std::thread::hardware_concurrency();
    return std::clamp(count, 1u, 16u);
}

} // namespace record
