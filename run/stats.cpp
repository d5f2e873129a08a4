// The --stats line.
#include "run/stats.hpp"

#include <cstdio>

namespace run {

// Formats one frame period's counters as a single JSON line, turning tick counts into microseconds
// on the way.
std::string stats_json(uint64_t frame, pc::Timing timing, const pc::FrameCounters& counters) {
    // Cast before dividing, so the fraction of a microsecond survives for the one decimal printed.
    const double busy_us = static_cast<double>(counters.busy_ticks) / pc::TICKS_PER_US;
    const double frame_us = static_cast<double>(pc::TICKS_PER_FRAME) / pc::TICKS_PER_US;
    // Six counters of at most 20 digits, two times and the keys fit well within 512 bytes.
    char line[512];
    std::snprintf(
        line, sizeof line,
        "{\"frame\":%llu,\"timing\":\"%s\",\"memory_reads\":%llu,\"memory_writes\":%llu,"
        "\"port_reads\":%llu,\"status_reads\":%llu,\"port_writes\":%llu,"
        "\"busy_us\":%.1f,\"frame_us\":%.1f}",
        static_cast<unsigned long long>(frame), pc::timing_name(timing),
        static_cast<unsigned long long>(counters.memory_reads), static_cast<unsigned long long>(counters.memory_writes),
        static_cast<unsigned long long>(counters.port_reads), static_cast<unsigned long long>(counters.status_reads),
        static_cast<unsigned long long>(counters.port_writes), busy_us, frame_us);
    return line;
}

} // namespace run
