// The recorders: encoding a PNG, the whole program from exec to its first frame
// with the figure written out, a one-minute recording in each format, exec
// to exit, and the peak memory of each format at the largest size.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.hpp"
#include "control/effect.hpp"
#include "files/output_file.hpp"
#include "files/png.hpp"
#include "record/budget.hpp"
#include "run/session.hpp"

extern char** environ;

namespace bench {

namespace {

constexpr int BATCH = 64; // frames the benchmarks go round

// A folder for the benchmark's files, removed when the program ends.
const std::filesystem::path& scratch() {
    static const struct Scratch {
        std::filesystem::path path;
        Scratch() {
            std::string pattern = (std::filesystem::temp_directory_path() / "tubes-bench-XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                std::abort();
            }
            path = pattern;
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

} // namespace

// BATCH consecutive frames of the effect from frame 2 on, taken once.
const std::vector<pc::Frame>& effect_frames() {
    static const std::vector<pc::Frame> frames = [] {
        std::vector<pc::Frame> taken;
        taken.reserve(BATCH);
        auto machine = std::make_unique<pc::Machine>(pc::Timing::isa8);
        machine->set_frame_hook([&](const pc::Frame& frame) {
            if (frame.number >= 2 && taken.size() < BATCH) {
                taken.push_back(frame);
            }
            if (taken.size() == BATCH) {
                machine->deliver_scan_code(SPACE_SCAN_CODE);
            }
        });
        run::run_to_exit(*machine);
        return taken;
    }();
    return frames;
}

static void BM_EncodePng(benchmark::State& state) {
    const auto& frames = effect_frames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(files::encode_png(frames[i]).data());
        i = (i + 1) % frames.size();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetLabel("png");
}
BENCHMARK(BM_EncodePng)->Name("BM_Encode/png");

#ifdef TUBES_PROGRAM
// Runs `tubes record --frames FRAMES --output OUTPUT` once per iteration,
// exec to exit.
static void time_recording(benchmark::State& state, uint64_t frames, const std::string& output) {
    std::vector<std::string> args = {TUBES_PROGRAM, "record", "--frames", std::to_string(frames), "--output", output};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start " TUBES_PROGRAM);
            break;
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tubes record did not succeed");
            break;
        }
    }
}

// The program from exec to exit, recording frame 2, the first with the figure on
// screen, to a PNG: what a user waits for before the first picture.
static void BM_ProgramStartUp(benchmark::State& state) { time_recording(state, 2, (scratch() / "first.png").string()); }
BENCHMARK(BM_ProgramStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// One minute of display time, 4206 frames, recorded by the whole program, exec
// to exit: what a user waits for. PNG writes one file a frame.
constexpr uint64_t MINUTE_FRAMES = 4206;

static void BM_Record(benchmark::State& state) {
    static const char* const OUTPUTS[] = {"frames/%04d.png", "minute.apng", "minute.gif", "minute.webm", "minute.mp4"};
    const std::string output = (scratch() / OUTPUTS[state.range(0)]).string();
    std::filesystem::create_directories(scratch() / "frames");
    time_recording(state, MINUTE_FRAMES, output);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * MINUTE_FRAMES),
                                                    benchmark::Counter::kIsRate);
    static const char* const LABELS[] = {"png", "apng", "gif", "webm", "mp4"};
    state.SetLabel(LABELS[state.range(0)]);
}
BENCHMARK(BM_Record)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Peak memory of a recording at the largest size, 8192x8192, in each format,
// from the kernel's account of the child (its maximum resident set): it must
// stay within the recording's bound. A few frames reach the peak: the frames
// waiting fill the budget within the first ones, and every encoder is open.
static void BM_PeakMemory(benchmark::State& state) {
    static const char* const OUTPUTS[] = {"big/%d.png", "big.apng", "big.gif", "big.webm", "big.mp4"};
    static const char* const LABELS[] = {"png sequence", "apng", "gif", "webm", "mp4"};
    constexpr int FRAMES = 12;
    std::filesystem::create_directories(scratch() / "big");
    std::vector<std::string> args = {
        TUBES_PROGRAM, "record",    "--frames", std::to_string(FRAMES),
        "--size",      "8192x8192", "--output", (scratch() / OUTPUTS[state.range(0)]).string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    long peak_kib = 0;
    for (auto _ : state) {
        pid_t child;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start " TUBES_PROGRAM);
            break;
        }
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tubes record did not succeed");
            break;
        }
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
    }
    const double peak = static_cast<double>(peak_kib) * 1024;
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.counters["bound_MiB"] = static_cast<double>(record::RECORDING_MEMORY_BOUND >> 20);
    state.SetLabel(LABELS[state.range(0)]);
    if (peak > static_cast<double>(record::RECORDING_MEMORY_BOUND)) {
        const std::string message = std::string(OVER_BOUND) + "peak memory of " + LABELS[state.range(0)] +
                                    " at 8192x8192 beyond the recording's " +
                                    std::to_string(record::RECORDING_MEMORY_BOUND >> 20) + " MiB";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_PeakMemory)->DenseRange(0, 4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
#endif

} // namespace bench
