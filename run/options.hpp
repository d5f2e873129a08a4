// What a front end that shows the effect as it runs is asked for. The command
// line fills these in; each front end reads only what applies to it.
#pragma once

#include <string>

#include "pc/machine.hpp"

namespace run {

struct ViewOptions {
    pc::Timing timing = pc::Timing::isa8;
    bool sync_display = false; // one emulated retrace per display refresh, not per 1/70.086 s
    bool fullscreen = false;
    // The program as it was started ("tubes" from the PATH, "./tubes" beside the
    // README, "build/tubes"): a message that names a command to run next names
    // it so, to paste as it stands where the program was started.
    std::string command = "tubes";
};

} // namespace run
