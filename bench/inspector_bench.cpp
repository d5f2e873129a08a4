// The inspector's own work for one picture, apart from drawing it: what the
// model works out and the texts the panels show, at a stop in the middle of a
// frame, as a playing inspector does for every picture it shows. A regression
// here is paid about 70 times a second while the inspector plays.
#include <benchmark/benchmark.h>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "explain/texts.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace bench {

namespace {

// A stop this far into the effect: the figure is on screen, the frame half drawn,
// the frame before complete.
constexpr uint64_t FRAME = 100;
constexpr uint64_t OP = 7000;

// Runs `measure` at the moment FRAME, OP of a fresh run, from inside the stop,
// where an inspector works; then lets the effect end.
template <typename Measure>
void at_moment(pc::Timing timing, Measure measure) {
    pc::Machine machine(timing);
    explain::Moment moment;
    moment.frame = FRAME;
    moment.op = OP;
    moment.timing = timing;
    bool done = false;
    run::Stepper stepper(machine, run::Until::operations(1), [&](run::Stepper& s) {
        if (done) {
            return run::Until::end();
        }
        if (!explain::arrived(s, moment)) {
            return explain::toward(s, moment);
        }
        done = true;
        measure(s);
        // Space ends the effect at the next frame's keyboard read.
        machine.deliver_scan_code(0x39);
        return run::Until::end();
    });
    stepper.run();
}

// What the panels of both inspectors show for this stop: the controller's
// model of the last step and every panel's texts (explain/texts.hpp), as a
// picture of the panels makes them.
void BM_InspectorTexts(benchmark::State& state) {
    at_moment(pc::Timing::isa8, [&state](const run::Stepper& s) {
        explain::Controller controller;
        controller.remember(s);
        for (auto _ : state) {
            const explain::LastStep step = controller.last_step(s);
            const explain::Texts texts = explain::texts(s, controller, step);
            benchmark::DoNotOptimize(step);
            benchmark::DoNotOptimize(texts);
        }
    });
    state.SetLabel("isa8, frame 100, op 7000");
}
BENCHMARK(BM_InspectorTexts)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace bench
