// The SDL2 window front end: the effect in a window and its screenshots; where
// the picture goes in it and how it is scaled come from run/scaler.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "run/options.hpp"
#include "run/scaler.hpp"

namespace window {

// Where the picture goes and how it is scaled: shared with the recorder.
using run::fit_4_3;
using run::Prescale;
using run::prescale_for;
using run::Rect;
using run::changed_spans;
using run::RowSpans;
using run::SharpScaler;
using run::Span;

// ---- window.cpp -------------------------------------------------------------------

// The effect in an SDL2 window until Space or the window is closed. Returns the
// effect's exit code, or nothing when no window could be opened, and then says
// why in `why` if given.
std::optional<int> show(const run::ViewOptions& options, std::string* why = nullptr);

} // namespace window
