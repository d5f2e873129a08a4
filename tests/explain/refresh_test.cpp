// What a picture draws: the screen at every running picture, the panels at a
// reading rate and after every change, nothing while paused and unchanged.
#include <gtest/gtest.h>

#include <string>

#include "explain/controller.hpp"
#include "explain/refresh.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace {

using explain::Refresh;
using explain::RefreshRule;

// Pictures 1/70 s apart for a second, playing: the screen every time, the panels
// about PANELS_HZ times.
TEST(RefreshRule, PlayingDrawsTheScreenEveryPictureAndThePanelsAtAReadingRate) {
    RefreshRule rule;
    int screens = 0;
    int panels = 0;
    for (int i = 0; i < 70; ++i) {
        const Refresh r = rule.due(false, i / 70.0);
        screens += r.screen;
        panels += r.panels;
    }
    EXPECT_EQ(screens, 70);
    EXPECT_GE(panels, 13);
    EXPECT_LE(panels, 16);
    EXPECT_FALSE(rule.idle(false));
}

// Each row: paused or not, whether something changed just before, and what the
// picture then draws (the first picture of a rule has drawn already).
struct Case {
    const char* name;
    const char* what;
    bool paused;
    bool changed;
    bool screen;
    bool panels;
    bool idle_after;
};

class RefreshCase : public ::testing::TestWithParam<Case> {};

TEST_P(RefreshCase, DrawsWhatTheRuleSays) {
    const Case& c = GetParam();
    RefreshRule rule;
    rule.due(c.paused, 0); // the first picture: everything
    if (c.changed) {
        rule.changed();
    }
    EXPECT_FALSE(c.changed && rule.idle(c.paused)) << "a change is never idle";
    const Refresh r = rule.due(c.paused, 0.001);
    EXPECT_EQ(r.screen, c.screen) << c.what;
    EXPECT_EQ(r.panels, c.panels) << c.what;
    EXPECT_EQ(rule.idle(c.paused), c.idle_after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshCase,
    ::testing::Values(Case{"PausedUnchanged", "paused, nothing changed: nothing, and the renderer may wait", true,
                           false, false, false, true},
                      Case{"PausedChanged", "paused, a step or input: everything once", true, true, true, true, true},
                      Case{"PlayingUnchanged", "playing, nothing changed, a picture later: the screen only", false,
                           false, true, false, false},
                      Case{"PlayingChanged", "playing, a command or input: everything at once", false, true, true, true,
                           false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RefreshRule, TheFirstPictureDrawsEverythingEvenPaused) {
    RefreshRule rule;
    EXPECT_FALSE(rule.idle(true));
    const Refresh r = rule.due(true, 5);
    EXPECT_TRUE(r.screen && r.panels);
    EXPECT_TRUE(rule.idle(true));
}

} // namespace

namespace {

// The controller holds the rule: every command and every zoom of the plot or
// the pages is a change, so a paused inspector shows it at once, whole.
TEST(ControllerRefresh, ACommandOrAZoomWhilePausedIsDrawnWhole) {
    pc::Machine machine(pc::Timing::isa8);
    run::Stepper stepper(machine, run::Until::operations(1), [](run::Stepper&) { return run::Until::end(); });
    explain::Controller c;
    c.obey(explain::Command::run_pause, stepper);
    ASSERT_TRUE(c.paused());
    EXPECT_TRUE(c.refresh(0).panels);
    EXPECT_TRUE(c.idle());
    EXPECT_FALSE(c.refresh(1).any());
    c.zoom_plot(0.5, 0.5, 1, 0, 0, false);
    EXPECT_FALSE(c.idle());
    EXPECT_TRUE(c.refresh(2).panels);
    c.zoom_pages(0.5, 0.5, 1, 0, 0);
    EXPECT_TRUE(c.refresh(3).panels);
    c.obey(explain::Command::zoom_whole, stepper);
    EXPECT_TRUE(c.refresh(4).panels);
    EXPECT_TRUE(c.idle());
}

} // namespace
