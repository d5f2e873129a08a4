// What the benchmarks share: a machine with the effect's start-up done, and the
// bus operations a frame counts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/machine.hpp"

namespace bench {

// A fresh machine (on the heap: its display memory and frame are large) with the
// adapter bound to it and the effect's start-up steps done: mode 0x0D, the
// palette, the pattern row. What compose_frame needs before it can draw.
std::unique_ptr<pc::Machine> prepared_machine(pc::Timing timing);

// Every operation that crosses the bus: display-memory reads and writes, port
// reads and writes (a word write counts once, as the machine counts it).
inline uint64_t bus_operations(const pc::FrameCounters& c) {
    return c.memory_reads + c.memory_writes + c.port_reads + c.port_writes;
}

// The average bus operations of one composed frame over a whole cycle of phases.
double bus_operations_per_composed_frame();

// Consecutive frames of the effect as the display showed them (record_bench.cpp).
const std::vector<pc::Frame>& effect_frames();

// The start of a benchmark's error when a figure it measures breaks a bound
// the program promises: the benchmark program then exits 1.
inline constexpr char OVER_BOUND[] = "over the bound: ";

} // namespace bench
