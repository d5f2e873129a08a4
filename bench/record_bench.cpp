// The recorders: encoding frames of the effect for each output format, and the
// whole program from exec to its first frame with the figure written out.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.hpp"
#include "control/effect.hpp"
#include "run/png.hpp"
#include "run/output_file.hpp"
#include "run/session.hpp"
#include "record/animation.hpp"

extern char** environ;

namespace bench {

namespace {

constexpr int BATCH = 64; // frames a writer takes per iteration, from open to finish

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
        benchmark::DoNotOptimize(run::encode_png(frames[i]).data());
        i = (i + 1) % frames.size();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetLabel("png");
}
BENCHMARK(BM_EncodePng)->Name("BM_Encode/png");

// An animation writer from set-up to the finished file, BATCH frames, so that
// encoders that hold frames back pay for them in the same run.
static void BM_EncodeAnimation(benchmark::State& state) {
    const auto format = static_cast<record::AnimationFormat>(state.range(0));
    static const char* const NAMES[] = {"apng", "gif", "webm", "mp4"};
    const char* name = NAMES[state.range(0)];
    const auto& frames = effect_frames();
    const std::string path = (scratch() / (std::string("frames.") + name)).string();
    for (auto _ : state) {
        run::PendingFile file(path); // removed again, never committed
        record::AnimationWriter writer(file, format);
        for (const pc::Frame& frame : frames) {
            writer.add(frame);
        }
        writer.finish();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * BATCH),
                                                    benchmark::Counter::kIsRate);
    state.SetLabel(name);
}
BENCHMARK(BM_EncodeAnimation)
    ->Name("BM_Encode/animation")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

#ifdef TUBES_PROGRAM
// The program from exec to exit, recording frame 2, the first with the figure on
// screen, to a PNG: what a user waits for before the first picture.
static void BM_ProgramStartUp(benchmark::State& state) {
    const std::string output = (scratch() / "first.png").string();
    char program[] = TUBES_PROGRAM;
    char record[] = "record";
    char frames_option[] = "--frames";
    char frames[] = "2";
    char output_option[] = "--output";
    std::vector<char> output_path(output.begin(), output.end());
    output_path.push_back('\0');
    char* argv[] = {program, record, frames_option, frames, output_option, output_path.data(), nullptr};
    for (auto _ : state) {
        pid_t child;
        if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) {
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
BENCHMARK(BM_ProgramStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace bench
