// Running the effect on an emulated PC from the Linux program.
#pragma once

#include "pc/machine.hpp"

namespace run {

// Binds the adapter to machine and runs the effect until it terminates through
// DOS; returns its exit code. Set the machine's frame hook first: front ends
// watch, pace and feed keys from there.
int run_to_exit(pc::Machine& machine);

} // namespace run
