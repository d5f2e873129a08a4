// Running the effect on an emulated PC from the Linux program.
#include "run/session.hpp"

#include "adapter/emulated.hpp"
#include "control/effect.hpp"

namespace run {

int run_to_exit(pc::Machine& machine) {
    adapter::bind(machine);
    try {
        run_effect();
    } catch (const pc::ProcessExit& exit) {
        return exit.code;
    }
}

} // namespace run
