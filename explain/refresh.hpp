// When an inspector draws what: one rule for both renderers, so that a paused
// inspector costs nothing and a playing one not much more than the window.
//
// Running, the screen keeps the effect's rate (a picture for every slice of
// emulated time, some 70 a second), and so does the plot, which only adds the
// operations new since the picture before. The panels of numbers (registers,
// counters, cost, the operation list, the status line) change with every
// operation, far faster than anyone reads them: they are made and drawn at most
// PANELS_HZ times a second, and at once after anything changed: a step (its stop
// is shown whole), a pause, a command, input, a new size, an exposed window.
// Paused, nothing is drawn until something changes, and a renderer waits for
// input with no timeout.
#pragma once

namespace explain {

// What one picture draws.
struct Refresh {
    bool screen = false; // the screen's picture and the plot's new operations
    bool panels = false; // everything: every panel's texts and pictures
    bool any() const { return screen || panels; }
};

class RefreshRule {
public:
    // About the rate at which a person still reads a changing number.
    static constexpr double PANELS_HZ = 15;

    // Something changed: the next picture draws everything.
    void changed() { changed_ = true; }
    // What the picture at now_s (seconds on a steady clock) draws. Running: the
    // screen, and the panels when changed or PANELS_HZ allows; paused: everything
    // once after each change, else nothing.
    Refresh due(bool paused, double now_s);
    // Paused with nothing changed: nothing to draw until input comes.
    bool idle(bool paused) const { return paused && !changed_; }

private:
    bool changed_ = true; // the first picture draws everything
    double panels_s_ = 0; // when the panels were last drawn
};

} // namespace explain
