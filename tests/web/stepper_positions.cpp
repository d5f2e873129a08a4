// Where the desktop inspector's steps stop, for the inspector page's browser test
// to compare with: the first stop (after the program's first bus operation), then
// after each letter of STEPS is a step as the desktop inspector takes it (o one
// operation, m the next mark, b the next drawer, f the next frame), and each stop
// is printed as one line of JSON.
//
// Usage: stepper_positions TIMING STEPS
#include <cstdio>
#include <string>

#include "pc/machine.hpp"
#include "run/kinds.hpp"
#include "run/session.hpp"
#include "run/stepper.hpp"

int main(int argc, char** argv) {
    const auto timing = argc == 3 ? pc::timing_from_name(argv[1]) : std::nullopt;
    if (!timing) {
        std::fprintf(stderr, "usage: stepper_positions isa8|isa16|vlb|instant STEPS (letters o, m, b, f)\n");
        return 2;
    }
    const std::string steps = argv[2];
    size_t next = 0;
    pc::Machine machine(*timing);
    bool ending = false;
    machine.set_frame_hook([&](const pc::Frame&) {
        if (ending) {
            machine.deliver_scan_code(0x39); // Space: the effect ends through its own exit
        }
    });
    run::Stepper stepper(machine, run::Until::operations(1), [&](run::Stepper& s) {
        {
            const pc::Mark* mark = s.last_mark();
            std::printf("{\"frame\": %llu, \"op\": %zu, \"operations\": %llu, \"line\": %d, \"dot\": %d, "
                        "\"mark\": \"%s\"}\n",
                        static_cast<unsigned long long>(s.frame().period), s.frame().ops.size(),
                        static_cast<unsigned long long>(s.operations()), s.machine().beam_line(),
                        s.machine().beam_dot(), mark ? run::mark_name(mark->id) : "");
        }
        if (next == steps.size()) {
            ending = true;
            return run::Until::end();
        }
        switch (steps[next++]) {
        case 'm': return run::Until::next_mark();
        case 'b': return run::Until::next_mark(marks::MARK_DRAWER);
        case 'f': return run::Until::next_frame();
        default: return run::Until::operations(1);
        }
    });
    stepper.run();
    return 0;
}
