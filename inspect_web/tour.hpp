// The guided tour of one frame: its stops in the order the effect reaches them,
// what each says, and how the stepper gets from one to the next.
#pragma once

#include <optional>

#include "run/stepper.hpp"

namespace inspect_web {

struct TourStop {
    const char* title;
    const char* text;  // two or three sentences on what the hardware does there, and why
    const char* panel; // the panel it speaks of: screen, events, memory, registers, counters
};

int tour_stop_count();
const TourStop& tour_stop(int stop); // 1 to tour_stop_count()

// Whether the stepper stands at stop `stop` of the frame in progress: nothing
// when it does, else how far to run before asking again. at_mark: no operation
// has run since the last mark.
std::optional<run::Until> tour_until(int stop, const run::Stepper& stepper, bool at_mark);

} // namespace inspect_web
