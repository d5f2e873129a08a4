// Binding the adapter operations to an emulated PC (Linux build only).
#pragma once

#include "pc/machine.hpp"

namespace adapter {

// Every adapter operation from now on goes to this machine.
void bind(pc::Machine& machine);
pc::Machine* bound_machine(); // the machine bound last, if any

} // namespace adapter
