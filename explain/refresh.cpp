// The rule of what a picture draws (refresh.hpp).
#include "explain/refresh.hpp"

namespace explain {

Refresh RefreshRule::due(bool paused, double now_s) {
    Refresh r;
    // A little short of the period, so that pictures a frame apart (70 Hz)
    // give the panels every fifth picture, not every sixth as jitter would.
    constexpr double PERIOD_S = 0.9 / PANELS_HZ;
    if (changed_ || (!paused && now_s - panels_s_ >= PERIOD_S)) {
        changed_ = false;
        panels_s_ = now_s;
        r.screen = r.panels = true;
    } else {
        r.screen = !paused;
    }
    return r;
}

} // namespace explain
