// The interactive front ends over the emulated PC's frame hook. The recorder is
// their headless peer (host/record.hpp); all of them show the same frames.
#pragma once

#include <optional>

#include "pc/machine.hpp"

namespace host {

struct ViewOptions {
    pc::Timing timing = pc::Timing::isa8;
    bool sync_display = false; // one emulated retrace per display refresh, not per 1/70.086 s
    bool fullscreen = false;
};

// window.cpp: the effect in an SDL2 window until Space or the window is closed.
// Returns the effect's exit code, or nothing when no window could be opened.
std::optional<int> run_window(const ViewOptions& options);

// terminal.cpp: the effect drawn in the terminal with 24-bit colour half blocks.
// Returns the effect's exit code, or nothing when standard input and output are
// not a terminal.
std::optional<int> run_terminal(const ViewOptions& options);

} // namespace host
