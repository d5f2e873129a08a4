// What the host tests share: running the `tubes` binary, reference frames
// from the emulated PC, and decoders for what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "support/scratch_dir.hpp"

namespace test {

struct Run {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the built `tubes` with args, stdin from /dev/null, no DISPLAY or
// WAYLAND_DISPLAY, in directory `cwd`; stderr on a pseudo-terminal if asked,
// `columns` wide (0: a terminal that does not say).
Run run_tubes(const std::vector<std::string>& args, const std::filesystem::path& cwd, bool stderr_terminal = false,
              unsigned short columns = 0);
// The same for another copy of the program.
Run run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& cwd, bool stderr_terminal = false, unsigned short columns = 0);

using Pixels = std::vector<uint32_t>; // 320 x 200, 0x00RRGGBB

// Frames 1 to count of a plain run (Space pressed after the last), straight from
// the emulated PC, with the operation counters of each frame's period.
struct Reference {
    std::vector<Pixels> frames;
    std::vector<pc::FrameCounters> counters;
};
Reference reference_run(uint64_t count, pc::Timing timing = pc::Timing::isa8);

std::vector<uint8_t> read_file(const std::filesystem::path& path);

struct Png {
    int width = 0;
    int height = 0;
    Pixels pixels;
};
Png decode_png(const std::filesystem::path& path);

// Every frame of a recording, as libavformat and libavcodec decode it.
struct Decoded {
    int width = 0;
    int height = 0;
    int64_t time_base_num = 0;
    int64_t time_base_den = 0;
    std::vector<int64_t> pts;
    std::vector<Pixels> frames;
};
Decoded decode_animation(const std::filesystem::path& path);

// An APNG's animation control and frame delays, read from its chunks.
struct ApngTiming {
    uint32_t num_frames = 0; // acTL
    uint32_t num_plays = 0;
    std::vector<std::pair<uint16_t, uint16_t>> delays; // fcTL delay_num, delay_den
    int phys_unit = -1;                                // pHYs: -1 when there is none
    uint32_t phys_x = 0;                               // pixels per unit across
    uint32_t phys_y = 0;                               // and down
};
ApngTiming read_apng_timing(const std::filesystem::path& path);

// The delay of each frame of a GIF, in centiseconds, from its graphic control
// extensions.
std::vector<int> read_gif_delays(const std::filesystem::path& path);

} // namespace test
