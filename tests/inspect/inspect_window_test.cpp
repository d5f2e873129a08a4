// `tubes inspect` on a virtual X server of its own: the window opens, pauses and
// steps as its keys ask, and Space ends the effect with exit code 0.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.hpp"
#include "support/program.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace std::chrono_literals;
using harness::eventually;

class InspectWindow : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<harness::VirtualDisplay>(1700, 1000);
        x_ = XOpenDisplay(display_->name().c_str());
        ASSERT_NE(x_, nullptr);
        harness::Process::Options options;
        options.cwd = scratch_.path();
        options.set_env["DISPLAY"] = display_->name();
        options.unset_env = {"WAYLAND_DISPLAY"};
        // In a sanitized build the display libraries' own leaks (D-Bus, opened by
        // SDL, and libraries unloaded before the check, which no suppression can
        // name) are not ours, and the slow unwinder that would let suppressions
        // see them makes the window too slow to test: leaks go unchecked here.
        // The panels, the stepper and the off-screen layout are checked by the
        // recording tests, which need no display.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.set_env["ASAN_OPTIONS"] = std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                          "detect_leaks=0";
        options.stderr_file = scratch_ / "stderr.txt";
        tubes_ = std::make_unique<harness::Process>(std::vector<std::string>{TUBES_BINARY, "inspect"}, options);
        ASSERT_TRUE(eventually([&] { return find_window(); }, 20s))
            << "no window; stderr: " << harness::read_text(scratch_ / "stderr.txt");
    }
    void TearDown() override {
        tubes_.reset();
        if (x_) {
            XCloseDisplay(x_);
        }
        display_.reset();
    }

    bool find_window() {
        const auto id = harness::find_window(*display_, "^tubes inspect$");
        if (id) {
            window_ = static_cast<::Window>(*id);
        }
        return id.has_value();
    }

    harness::Result xdotool(std::vector<std::string> args) { return harness::xdotool(*display_, std::move(args)); }

    void press(const std::string& key) {
        ASSERT_EQ(xdotool({"windowfocus", std::to_string(window_)}).status, 0);
        ASSERT_EQ(xdotool({"key", key}).status, 0);
    }

    std::vector<uint32_t> capture() {
        XWindowAttributes a{};
        XGetWindowAttributes(x_, window_, &a);
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(x_, window_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                  AllPlanes, ZPixmap);
        if (!image) {
            return pixels;
        }
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // The picture once it has stopped changing: what a paused inspector shows.
    std::vector<uint32_t> settled() {
        std::vector<uint32_t> last = capture();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(200ms);
            std::vector<uint32_t> now = capture();
            if (now == last) {
                return now;
            }
            last = std::move(now);
        }
        return {};
    }

    test::ScratchDir scratch_;
    std::unique_ptr<harness::VirtualDisplay> display_;
    Display* x_ = nullptr;
    ::Window window_ = 0;
    std::unique_ptr<harness::Process> tubes_;
};

TEST_F(InspectWindow, PausesStepsAndEndsWithSpace) {
    // Running: the picture changes by itself.
    const std::vector<uint32_t> running = capture();
    ASSERT_TRUE(eventually([&] { return capture() != running; }, 10s));

    press("F5"); // pause
    const std::vector<uint32_t> paused = settled();
    ASSERT_FALSE(paused.empty()) << "the picture kept changing while paused";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(capture(), paused);

    // Each step moves the picture on and stops again.
    for (const char* step : {"F6", "F7", "F8", "F9"}) {
        SCOPED_TRACE(step);
        const std::vector<uint32_t> before = settled();
        press(step);
        ASSERT_TRUE(eventually([&] { return capture() != before; }, 10s));
        EXPECT_FALSE(settled().empty());
    }

    press("space");
    EXPECT_EQ(tubes_->wait(20s), 0) << harness::read_text(scratch_ / "stderr.txt");
}

TEST_F(InspectWindow, TheTourF12AndAResizedWindow) {
    press("F5"); // pause
    const std::vector<uint32_t> paused = settled();
    ASSERT_FALSE(paused.empty());

    // The tour's first stop: the picture moves to it and stays.
    press("F2");
    ASSERT_TRUE(eventually([&] { return capture() != paused; }, 10s));
    const std::vector<uint32_t> touring = settled();
    ASSERT_FALSE(touring.empty());

    // F12: the screen as the window saves it, and the effect goes on paused.
    press("F12");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(scratch_ / "tubes-0001.png"); }, 10s));
    const test::Png shot = test::decode_png(scratch_ / "tubes-0001.png"); // at 4:3, as a monitor shows it
    EXPECT_GE(shot.width, 640);
    EXPECT_EQ(shot.height, (shot.width * 3 + 2) / 4);

    // Smaller: laid out again, and still drawn (a settled picture of the new size).
    ASSERT_EQ(xdotool({"windowsize", std::to_string(window_), "1000", "700"}).status, 0);
    ASSERT_TRUE(eventually(
        [&] {
            XWindowAttributes a{};
            XGetWindowAttributes(x_, window_, &a);
            return a.width == 1000 && a.height == 700;
        },
        10s));
    EXPECT_FALSE(settled().empty());

    press("space");
    EXPECT_EQ(tubes_->wait(20s), 0) << harness::read_text(scratch_ / "stderr.txt");
}

TEST_F(InspectWindow, AHeldStepKeyKeepsStepping) {
    press("F5"); // pause
    ASSERT_FALSE(settled().empty());
    ASSERT_EQ(xdotool({"windowfocus", std::to_string(window_)}).status, 0);
    ASSERT_EQ(xdotool({"keydown", "F6"}).status, 0);
    // Past the keyboard's repeat delay the picture goes on changing: a step a
    // repeat, not one step and stillness.
    std::this_thread::sleep_for(1s);
    const bool stepping = eventually(
        [&] {
            const std::vector<uint32_t> a = capture();
            std::this_thread::sleep_for(300ms);
            return capture() != a;
        },
        10s);
    ASSERT_EQ(xdotool({"keyup", "F6"}).status, 0);
    EXPECT_TRUE(stepping);
    EXPECT_FALSE(settled().empty()); // and still once it is let go

    press("space");
    EXPECT_EQ(tubes_->wait(20s), 0) << harness::read_text(scratch_ / "stderr.txt");
}

} // namespace
