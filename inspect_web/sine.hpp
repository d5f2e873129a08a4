// The page's Sine and mirror panel (sine.cpp).
#pragma once

#include <cstdint>

#include "run/stepper.hpp"

namespace inspect_web {

// The band in hand and the mirror at the stepper's moment, as JSON
// ({phase, band, entry, byteColumn, shift, x, mirrorStarted, mirrorCopies, text,
// curveText, mirrorText}); makes the picture sine_picture() then holds.
const char* sine_json(const run::Stepper& stepper);
// explain::SINE_WIDTH x SINE_HEIGHT, in the canvas's byte order.
const uint32_t* sine_picture();

} // namespace inspect_web
