// The effect on the emulated PC: one composed frame, one scan-out, one whole
// emulated frame (a turn of the frame loop with the wait for retrace, plus the
// scan-out), and start-up to the first frame with the figure on screen.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "adapter/adapter.hpp"
#include "adapter/emulated.hpp"
#include "bench/bench.hpp"
#include "control/effect.hpp"
#include "render/render.hpp"
#include "run/session.hpp"

namespace bench {

namespace {

constexpr int PHASE_CYCLE = 512; // 2048 bytes of table walked 12 at a time, modulo 2048

constexpr pc::Timing TIMINGS[] = {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant};

pc::Timing timing_arg(const benchmark::State& state) { return TIMINGS[state.range(0)]; }

void name_timing(benchmark::State& state) { state.SetLabel(pc::timing_name(timing_arg(state))); }

// Whether the frame shows more than one colour: the figure is on screen.
bool shows_figure(const pc::Frame& frame) {
    const uint32_t first = frame.pixels[0];
    return std::any_of(frame.pixels.begin(), frame.pixels.end(), [first](uint32_t pixel) { return pixel != first; });
}

struct FirstFigure {};

} // namespace

std::unique_ptr<pc::Machine> prepared_machine(pc::Timing timing) {
    auto machine = std::make_unique<pc::Machine>(timing);
    adapter::bind(*machine);
    adapter::disable_interrupts();
    adapter::set_video_mode(adapter::VIDEO_MODE_320X200X16);
    load_palette();
    install_pattern_row();
    phase = 0;
    return machine;
}

double bus_operations_per_composed_frame() {
    // Nothing costs time under instant, so no retrace starts a new count midway.
    auto machine = prepared_machine(pc::Timing::instant);
    uint64_t total = 0;
    for (int frame = 0; frame < PHASE_CYCLE; ++frame) {
        const uint64_t before = bus_operations(machine->counters());
        compose_frame(frame % 2 ? adapter::PAGE_0 : adapter::PAGE_1);
        advance_phase();
        total += bus_operations(machine->counters()) - before;
    }
    return static_cast<double>(total) / PHASE_CYCLE;
}

// compose_frame alone, walking the phases as the frame loop does.
static void BM_ComposeFrame(benchmark::State& state) {
    auto machine = prepared_machine(timing_arg(state));
    uint16_t page = adapter::PAGE_1;
    for (auto _ : state) {
        compose_frame(page);
        advance_phase();
        page = page == adapter::PAGE_1 ? adapter::PAGE_0 : adapter::PAGE_1;
    }
    benchmark::DoNotOptimize(machine->plane_byte(0, 0));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["bus_ops/frame"] = bus_operations_per_composed_frame();
    name_timing(state);
}
BENCHMARK(BM_ComposeFrame)->Arg(0)->Arg(3);

// The beam over one whole frame with the bus idle: what is timed is the
// scan-out and the retrace it ends with. "moving": the two pages hold the figure
// at two phases and are shown in turn, as in the running effect, so every row
// differs from the frame before; "still": the same page every frame, whose rows
// the machine can recognise as shown already.
static void BM_ScanOut(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    auto machine = prepared_machine(pc::Timing::isa8);
    compose_frame(adapter::PAGE_0);
    advance_phase();
    compose_frame(adapter::PAGE_1);
    uint64_t frames = 0;
    machine->set_frame_hook([&frames](const pc::Frame& frame) {
        benchmark::DoNotOptimize(frame.pixels.data());
        ++frames;
    });
    uint8_t start_high = 0x00;
    for (auto _ : state) {
        if (moving) {
            start_high ^= vga::PAGE_1_OFFSET >> 8; // page 1 at 0x8000, page 0 at 0x0000
            machine->out_word(vga::CRTC_INDEX, vga::indexed_word(vga::CRTC_START_HIGH, start_high));
        }
        machine->idle(pc::TICKS_PER_FRAME);
    }
    if (frames + 1 < static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("a frame's time did not bring a frame");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["bus_ops/frame"] = moving ? 1 : 0;
    state.SetLabel(moving ? "moving" : "still");
}
BENCHMARK(BM_ScanOut)->Arg(1)->Arg(0);

// The program as it runs in the window or a recording: the frame loop on the
// emulated PC, each iteration one retrace to the next. The timing runs inside the
// frame hook, so the start-up before the first retrace is not counted.
static void run_emulated_frames(benchmark::State& state, pc::Timing timing, pc::BusObserver* observer) {
    auto machine = std::make_unique<pc::Machine>(timing);
    machine->set_observer(observer);
    uint64_t periods = 0;
    uint64_t operations = 0;
    bool started = false;
    bool stopping = false;
    machine->set_frame_hook([&](const pc::Frame&) {
        if (stopping) {
            return;
        }
        if (started) {
            operations += bus_operations(machine->last_frame_counters());
            ++periods;
        }
        started = true;
        if (!state.KeepRunning()) {
            stopping = true;
            machine->deliver_scan_code(SPACE_SCAN_CODE);
        }
    });
    if (run::run_to_exit(*machine) != 0) {
        state.SkipWithError("the effect did not exit with 0");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["bus_ops/frame"] = periods ? static_cast<double>(operations) / static_cast<double>(periods) : 0;
}

static void BM_EmulatedFrame(benchmark::State& state) {
    run_emulated_frames(state, timing_arg(state), nullptr);
    name_timing(state);
}
BENCHMARK(BM_EmulatedFrame)->DenseRange(0, 3);

// The same with an observer that only counts what it sees: the price of watching
// every operation, beside the figure above for watching none.
namespace {
struct CountingObserver : pc::BusObserver {
    uint64_t operations = 0;
    uint64_t marks = 0;
    void bus_operation(const pc::BusOperation& op) override { operations += op.value != 0xFFFF; }
    void mark(const pc::Mark&) override { ++marks; }
};
} // namespace

static void BM_EmulatedFrameObserved(benchmark::State& state) {
    CountingObserver observer;
    run_emulated_frames(state, pc::Timing::isa8, &observer);
    benchmark::DoNotOptimize(observer.operations);
    state.SetLabel("isa8, observed");
}
BENCHMARK(BM_EmulatedFrameObserved);

// From power-on of a new machine to the first frame that shows the figure: the
// mode set, palette and pattern row, the first composed page and the frames the
// beam needs to bring it on screen.
static void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        auto machine = std::make_unique<pc::Machine>(pc::Timing::isa8);
        machine->set_frame_hook([](const pc::Frame& frame) {
            if (shows_figure(frame)) {
                throw FirstFigure{};
            }
        });
        try {
            run::run_to_exit(*machine);
            state.SkipWithError("the effect ended before showing the figure");
            break;
        } catch (const FirstFigure&) {
        }
    }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace bench
