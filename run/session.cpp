// Running the effect on an emulated PC from the Linux program.
#include "run/session.hpp"

#include "adapter/emulated.hpp"
#include "control/effect.hpp"
#include "run/scancodes.hpp"

namespace run {

// The code the front ends press to end the effect is the one it waits for.
static_assert(SPACE_MAKE == SPACE_SCAN_CODE);

int run_to_exit(pc::Machine& machine) {
    adapter::bind(machine);
    try {
        run_effect();
    } catch (const pc::ProcessExit& exit) {
        return exit.code;
    }
}

} // namespace run
