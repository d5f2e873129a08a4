// The window's CPU drawing: the sharp scaler over consecutive frames of the
// effect into a plain buffer, at 640x480, at 1024x768 (the window on a 1024x768
// screen, rows 4 KiB apart) and at 1440x1080 (a 1920x1080 screen). What the
// window spends beyond this goes to SDL and the X server.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench.hpp"
#include "window/window.hpp"

namespace bench {

static void BM_WindowScale(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    const auto& frames = effect_frames();
    window::SharpScaler scaler;
    scaler.resize(width, height);
    std::vector<uint32_t> window(static_cast<size_t>(width) * height);
    size_t i = 0;
    for (auto _ : state) {
        scaler.scale(frames[i], window.data(), width);
        benchmark::DoNotOptimize(window.data());
        i = (i + 1) % frames.size();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}
BENCHMARK(BM_WindowScale)->Arg(640)->Arg(1024)->Arg(1440);

} // namespace bench
