// Running the effect on an emulated PC from the Linux program.
#include "run/session.hpp"

#include "adapter/emulated.hpp"
#include "control/effect.hpp"
#include "render/render.hpp"
#include "run/scancodes.hpp"

namespace run {

// The code the front ends press to end the effect is the one it waits for.
static_assert(SPACE_MAKE == SPACE_SCAN_CODE);

namespace {

// What a run of the effect changes outside its machine: the adapter's binding and
// the effect's only variables, the page state and the phase.
class Outer {
public:
    Outer() : machine_(adapter::bound_machine()), pages_(page_state), phase_(phase) {}
    ~Outer() {
        page_state = pages_;
        phase = phase_;
        if (machine_) {
            adapter::bind(*machine_);
        }
    }
    Outer(const Outer&) = delete;
    Outer& operator=(const Outer&) = delete;

private:
    pc::Machine* machine_;
    PageState pages_;
    uint16_t phase_;
};

} // namespace

int run_to_exit(pc::Machine& machine, Program program) {
    const Outer outer;
    adapter::bind(machine);
    try {
        program();
    } catch (const pc::ProcessExit& exit) {
        return exit.code;
    }
    return 0; // not reached: a program ends through DOS terminate
}

// The effect itself by a direct call: the web pages' ASYNCIFY then instruments
// only what the effect can reach, not everything a pointer might.
int run_to_exit(pc::Machine& machine) {
    const Outer outer;
    adapter::bind(machine);
    try {
        run_effect();
    } catch (const pc::ProcessExit& exit) {
        return exit.code;
    }
}

} // namespace run
