// Running the effect on an emulated PC from the Linux program.
#pragma once

#include "pc/machine.hpp"

namespace run {

// Binds the adapter to machine and runs the effect until it terminates through
// DOS; returns its exit code. Set the machine's frame hook first: front ends
// watch, pace and feed keys from there.
//
// It may be called again from inside a run, from a stop of a machine's observer
// or hook (an inspector running a second PC while the first is paused): the
// effect's two variables and the adapter's machine are put back as they were
// when the inner run ends, so the outer one goes on where it stood.
int run_to_exit(pc::Machine& machine);

// The same for another program built from the effect's pieces (whatif/): an
// entry that, like the effect's, never returns but through DOS terminate.
using Program = void (*)();
int run_to_exit(pc::Machine& machine, Program program);

} // namespace run
