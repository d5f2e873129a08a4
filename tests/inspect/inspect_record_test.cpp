// The inspector without a display: its layout in a recording, whose Screen panel
// is the recorder's frame, pictures by bus operations, and the command line's
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/harness.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using test::run_tubes;
using test::ScratchDir;

// Where the Screen panel's picture lies in the layout: the first window's
// padding below its title bar, and the largest 4:3 rectangle its 640 x 428
// pixels of room hold.
constexpr int SCREEN_X = 8;
constexpr int SCREEN_Y = 27;
constexpr int SCREEN_W = 571;
constexpr int SCREEN_H = 428;

TEST(RecordInspect, ScreenPanelIsTheRecordersFrameAtFourByThree) {
    ScratchDir dir;
    const std::string size = std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H);
    for (uint64_t n : {2u, 17u}) {
        SCOPED_TRACE(n);
        const std::string frames = std::to_string(n);
        const test::Run run = run_tubes({"record", "--inspect", "--frames", frames, "--output", "i.png"}, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const test::Run plain = run_tubes({"record", "--frames", frames, "--size", size, "--output", "f.png"},
                                          dir.path());
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        const test::Png png = test::decode_png(dir / "i.png");
        const test::Png frame = test::decode_png(dir / "f.png");
        ASSERT_EQ(frame.width, SCREEN_W);
        ASSERT_EQ(frame.height, SCREEN_H);
        ASSERT_GE(png.width, SCREEN_X + SCREEN_W);
        int wrong = 0;
        for (int y = 0; y < SCREEN_H; ++y) {
            for (int x = 0; x < SCREEN_W; ++x) {
                wrong += png.pixels[(SCREEN_Y + y) * png.width + SCREEN_X + x] != frame.pixels[y * SCREEN_W + x];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(RecordInspect, OpsPerFrameGivesOnePictureEachAndTheFigureGrows) {
    ScratchDir dir;
    const test::Run run = run_tubes(
        {"record", "--inspect", "--ops-per-frame", "3000", "--frames", "8", "--output", "slow.apng"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const test::Decoded video = test::decode_animation(dir / "slow.apng");
    ASSERT_EQ(video.frames.size(), 8u);
    // 24000 operations: the first wait for retrace (about 14000 status reads),
    // then frame 1 being composed: every picture differs from the one before.
    for (size_t i = 1; i < video.frames.size(); ++i) {
        EXPECT_NE(video.frames[i], video.frames[i - 1]) << i;
    }
}

TEST(RecordInspect, RefusalsOfTheInspectorAndTraceOptions) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {{"record", "--frames", "2", "--output", "a.png", "--ops-per-frame", "10"},
         2,
         "--ops-per-frame needs --inspect"},
        {{"record", "--inspect", "--frames", "2", "--output", "a.png", "--ops-per-frame", "0"}, 2, "--ops-per-frame"},
        {{"inspect"},
         1,
         "no window could be opened for the inspector (DISPLAY is not set); use '" TUBES_BINARY " record --inspect"},
        {{"record", "--frames", "2", "--output", "a.gif", "--trace", "./a.gif"}, 2, "name the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const test::Run run = run_tubes(c.args, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(Inspect, ADisplayThatCannotBeReachedIsNoDisplay) {
    // SDL falls back on drivers that show nothing; the inspector says so and ends.
    for (const char* display : {"", ":987"}) {
        SCOPED_TRACE(display);
        // Sanitized, SDL_Init's D-Bus connection is the system's leak, not ours.
        const harness::Result run = harness::run(
            {"sh", "-c", std::string(TUBES_BINARY) + " inspect 2>&1"}, 10s,
            {{"DISPLAY", display},
             {"WAYLAND_DISPLAY", ""},
             {"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0"},
             {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"}});
        EXPECT_EQ(run.status, 1) << run.out; // as the window without a display: 2 is for a bad command line
        EXPECT_EQ(run.out.rfind("tubes: no window could be opened for the inspector (", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("inspect.html"), std::string::npos) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
}

} // namespace
