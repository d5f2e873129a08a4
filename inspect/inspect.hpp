// The inspector: the effect on the emulated PC with panels that show how each
// frame is built, bus operation by bus operation (panels.hpp), in a window or,
// for the recorder, off screen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "explain/controller.hpp"
#include "explain/texts.hpp"
#include "run/options.hpp"
#include "run/stepper.hpp"

namespace inspect {

// ---- inspect.cpp -----------------------------------------------------------------------

// The inspector in an SDL2 window until Space is pressed or the window closed.
// Returns the effect's exit code, or nothing when no window could be opened, with
// the reason in why_not.
std::optional<int> show(const run::ViewOptions& options, std::string& why_not);

// ---- offscreen.cpp ----------------------------------------------------------------------

// The same layout drawn by SDL's software renderer into memory: no display needed.
class OffscreenLayout {
public:
    OffscreenLayout(); // throws std::runtime_error when SDL cannot make the surface
    ~OffscreenLayout();
    OffscreenLayout(const OffscreenLayout&) = delete;
    OffscreenLayout& operator=(const OffscreenLayout&) = delete;

    int width() const;
    int height() const;
    // The layout as it shows stepper's machine now, for a recording (its own
    // controller, paused, narrating the tour): width x height, 0x00RRGGBB.
    const std::vector<uint32_t>& draw(const run::Stepper& stepper);
    // The layout as the inspector's window draws it under `controller`, and
    // what its panels said in `texts` if given: the window's picture without a
    // window, for a test that drives the inspector by its commands.
    const std::vector<uint32_t>& draw(const run::Stepper& stepper, explain::Controller& controller,
                                      explain::Texts* texts);

private:
    void draw_with(const run::Stepper& stepper, explain::Controller& controller, bool recording, explain::Texts* texts);
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace inspect
