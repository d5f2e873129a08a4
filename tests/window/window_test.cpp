// The window front end on a virtual X server: the built `tubes` driven as a user
// would drive it, with xdotool for the keyboard and Xlib for what is on screen.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "support/frames.hpp"
#include "support/harness.hpp"
#include "support/program.hpp"
#include "support/scratch_dir.hpp"
#include "window/window.hpp"

namespace {

using namespace std::chrono_literals;
using harness::eventually;
using harness::Process;

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<harness::VirtualDisplay>(SCREEN_WIDTH, SCREEN_HEIGHT); }
    static void TearDownTestSuite() {
        display_.reset();
        unshared_display_.reset();
    }
    // The X server the test runs on: the suite's, or one without shared memory.
    virtual bool shared_memory() const { return true; }
    const harness::VirtualDisplay& display() {
        if (shared_memory()) {
            return *display_;
        }
        if (!unshared_display_) {
            unshared_display_ = std::make_unique<harness::VirtualDisplay>(
                SCREEN_WIDTH, SCREEN_HEIGHT, std::vector<std::string>{"-extension", "MIT-SHM"});
        }
        return *unshared_display_;
    }

    void SetUp() override {
        x_ = XOpenDisplay(display().name().c_str());
        ASSERT_NE(x_, nullptr) << "cannot connect to " << display().name();
    }
    void TearDown() override {
        tubes_.reset();
        if (x_ != nullptr) {
            withdraw_window_manager();
            XCloseDisplay(x_);
        }
    }

    // Starts `tubes` on the virtual display and waits for its window.
    void start(const std::map<std::string, std::string>& env = {}) {
        Process::Options options;
        options.cwd = scratch_.path();
        options.set_env = env;
        options.set_env["DISPLAY"] = display().name();
        // In a sanitized build the system libraries' own leaks are not ours; full
        // stacks let the suppressions see Mesa's frames past its unloaded driver.
        const auto add_option = [&](const char* variable, const std::string& option) {
            const char* value = std::getenv(variable);
            options.set_env[variable] = std::string(value ? value : "") + (value && *value ? ":" : "") + option;
        };
        add_option("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS);
        // Drawing through OpenGL on the software rasterizer mallocs all the time
        // from code that only the slow unwinder reads, too slowly to show a
        // frame: there leaks go unchecked, the other cases check them.
        add_option("ASAN_OPTIONS", env.count("SDL_RENDER_DRIVER") ? "detect_leaks=0" : "fast_unwind_on_malloc=0");
        options.unset_env = {"WAYLAND_DISPLAY"};
        options.stderr_file = scratch_ / "stderr.txt";
        tubes_ = std::make_unique<Process>(std::vector<std::string>{TUBES_BINARY}, options);
        ASSERT_TRUE(eventually([&] { return find_window(); }, 20s)) << "no window appeared; stderr: " << stderr_text();
    }

    bool find_window() {
        const auto id = harness::find_window(display(), "^tubes$");
        if (id) {
            window_ = static_cast<::Window>(*id);
        }
        return id.has_value();
    }

    harness::Result xdotool(std::vector<std::string> args) { return harness::xdotool(display(), std::move(args)); }

    void press(const std::string& key) {
        const std::string id = std::to_string(window_);
        ASSERT_EQ(xdotool({"windowfocus", id}).status, 0);
        ASSERT_EQ(xdotool({"key", key}).status, 0);
    }

    std::pair<int, int> window_size() {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x_, window_, &attributes);
        return {attributes.width, attributes.height};
    }

    Image capture() {
        const auto [width, height] = window_size();
        Image image;
        XImage* x = XGetImage(x_, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
        if (x == nullptr) {
            return image;
        }
        image.width = width;
        image.height = height;
        image.pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int xx = 0; xx < width; ++xx) {
                image.pixels[static_cast<size_t>(y) * width + xx] = static_cast<uint32_t>(XGetPixel(x, xx, y)) &
                                                                    0xFFFFFF;
            }
        }
        XDestroyImage(x);
        return image;
    }

    // What is in the window, and the frame tubes says is on screen there (F12).
    // The program is stopped while both are taken, so that they are of the
    // same frame; the F12 press waits in the X server until it continues.
    struct Shot {
        Image window;
        Image saved;          // tubes-NNNN.png
        frames::Pixels frame; // its 320 x 200 pixels
    };
    Shot shoot(int number) {
        Shot shot;
        tubes_->signal(SIGSTOP);
        std::this_thread::sleep_for(150ms);
        XSync(x_, False);
        shot.window = capture();
        press("F12");
        tubes_->signal(SIGCONT);
        char name[32];
        std::snprintf(name, sizeof name, "tubes-%04d.png", number);
        // F12 saves the picture as the window shows it, at 4:3; the frame in
        // it is read back as from the window itself.
        eventually(
            [&] {
                if (!std::filesystem::exists(scratch_ / name))
                    return false;
                const test::Png png = test::decode_png(scratch_ / name);
                shot.saved = {png.width, png.height, png.pixels};
                return true;
            },
            10s);
        if (!shot.saved.pixels.empty())
            shot.frame = sample(shot.saved, window::Rect{0, 0, shot.saved.width, shot.saved.height});
        return shot;
    }

    // The picture as the window shows it, read back at the middle of every
    // emulated pixel's block: there sharp scaling gives exactly that pixel's
    // colour, whatever the scale.
    static frames::Pixels sample(const Image& window, const window::Rect& shown) {
        frames::Pixels pixels(static_cast<size_t>(pc::FRAME_WIDTH) * pc::FRAME_HEIGHT);
        for (int py = 0; py < pc::FRAME_HEIGHT; ++py) {
            for (int px = 0; px < pc::FRAME_WIDTH; ++px) {
                const int x = shown.x + static_cast<int>((px + 0.5) * shown.w / pc::FRAME_WIDTH);
                const int y = shown.y + static_cast<int>((py + 0.5) * shown.h / pc::FRAME_HEIGHT);
                pixels[static_cast<size_t>(py) * pc::FRAME_WIDTH + px] = window.at(x, y);
            }
        }
        return pixels;
    }

    // The numbers of the frames the window showed and F12 saved, taking shots
    // until they agree (at most three: the program can be stopped between
    // presenting a frame and noting it as the one on screen). Through OpenGL on
    // a software rasterizer the X server can still be showing the frame before
    // the one presented, until the next request goes out: then `exact` is off
    // and the numbers may differ by a frame or two.
    struct Seen {
        std::optional<uint64_t> window;
        std::optional<uint64_t> saved;
        frames::Pixels window_pixels;
    };
    Seen look(int& number, const window::Rect& shown, bool exact) {
        Seen seen;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Shot shot = shoot(++number);
            if (shot.frame.empty() || shot.window.pixels.empty()) {
                break;
            }
            seen.window_pixels = sample(shot.window, shown);
            seen.window = frames::find_frame(seen.window_pixels, 20'000);
            seen.saved = frames::find_frame(shot.frame, 20'000);
            if (seen.window && seen.saved &&
                (exact ? *seen.saved == *seen.window
                       : *seen.saved >= *seen.window && *seen.saved <= *seen.window + 2)) {
                break;
            }
        }
        return seen;
    }

    std::string stderr_text() const { return harness::read_text(scratch_ / "stderr.txt"); }

    // What a window manager says of itself and of the screen, on the root
    // window (EWMH): that it runs, and the work area its panels leave. Taken
    // back when the test ends, as the display is the suite's.
    void announce_window_manager(const std::vector<long>& work_area = {}) {
        const ::Window root = DefaultRootWindow(x_);
        wm_check_ = XCreateSimpleWindow(x_, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
        XChangeProperty(x_, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&wm_check_),
                        1);
        XChangeProperty(x_, wm_check_, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&wm_check_), 1);
        if (!work_area.empty()) {
            XChangeProperty(x_, root, XInternAtom(x_, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(work_area.data()),
                            static_cast<int>(work_area.size()));
        }
        XSync(x_, False);
    }
    void withdraw_window_manager() {
        if (wm_check_ == 0) {
            return;
        }
        const ::Window root = DefaultRootWindow(x_);
        XDeleteProperty(x_, root, XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False));
        XDeleteProperty(x_, root, XInternAtom(x_, "_NET_WORKAREA", False));
        XDestroyWindow(x_, wm_check_);
        XSync(x_, False);
        wm_check_ = 0;
    }

    void send_close() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, window_, False, NoEventMask, &event);
        XFlush(x_);
    }

    static std::unique_ptr<harness::VirtualDisplay> display_;
    static std::unique_ptr<harness::VirtualDisplay> unshared_display_;
    test::ScratchDir scratch_;
    Display* x_ = nullptr;
    ::Window window_ = 0;
    ::Window wm_check_ = 0;
    std::unique_ptr<Process> tubes_;
};

std::unique_ptr<harness::VirtualDisplay> WindowTest::display_;
std::unique_ptr<harness::VirtualDisplay> WindowTest::unshared_display_;

// The ways the picture can be drawn: by the CPU, which the program picks when
// OpenGL is a software rasterizer as it is here, into shared memory with the X
// server or, where the server has none to share (over a network), through
// SDL's surface; and through the renderer's target textures, which a GPU would
// run (forced here through SDL's own setting).
class WindowPicture : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    bool shared_memory() const override { return std::string(GetParam()) != "cpu_without_shared_memory"; }
};

TEST_P(WindowPicture, Is4By3AndTheRecordersFrameSharplyScaled) {
    std::map<std::string, std::string> env;
    if (std::string(GetParam()) == "renderer") {
        env["SDL_RENDER_DRIVER"] = "opengl";
    }
    start(env);
    // Until the first frames are on screen (slow in a sanitized build).
    ASSERT_TRUE(eventually(
        [&] {
            const Image image = capture();
            return std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return p != 0; });
        },
        60s));
    std::this_thread::sleep_for(300ms);

    // The largest 4:3 window the screen holds.
    const auto [width, height] = window_size();
    EXPECT_EQ(width, SCREEN_WIDTH);
    EXPECT_EQ(height, SCREEN_HEIGHT);

    const bool exact = std::string(GetParam()) != "renderer";
    int number = 0;
    Seen seen = look(number, window::fit_4_3(width, height), exact);
    ASSERT_TRUE(seen.window.has_value()) << "the window shows no frame the effect makes";
    ASSERT_TRUE(seen.saved.has_value()) << "F12 saved no frame the effect makes; stderr: " << stderr_text();
    if (exact) {
        EXPECT_EQ(*seen.saved, *seen.window) << "F12 saved another frame than the one on screen";
    }
    EXPECT_GE(*seen.window, 2u) << "the picture should be moving by now";
    // At the window's 4:3 size, and the message says where and how to get the
    // exact 320x200 pixels.
    const test::Png saved = test::decode_png(scratch_ / "tubes-0001.png");
    const window::Rect picture = window::fit_4_3(width, height);
    EXPECT_EQ(saved.width, picture.w);
    EXPECT_EQ(saved.height, picture.h);
    const std::string note = std::filesystem::absolute(scratch_ / "tubes-0001.png").lexically_normal().string() + ", " +
                             std::to_string(picture.w) + "x" + std::to_string(picture.h) + " at 4:3 as shown";
    EXPECT_NE(stderr_text().find("saved " + note), std::string::npos) << stderr_text();
    EXPECT_NE(stderr_text().find("exact 320x200 pixels: " TUBES_BINARY " record --frames "), std::string::npos)
        << stderr_text();

    // What the recorder writes for that frame is what the window showed.
    const std::string recorded = (scratch_ / "recorded.png").string();
    ASSERT_EQ(
        harness::run({TUBES_BINARY, "record", "--frames", std::to_string(*seen.window), "--output", recorded}, 60s)
            .status,
        0);
    EXPECT_EQ(frames::read_png(recorded), seen.window_pixels);

    // Resized to a wide window: the picture stays 4:3 in the middle, black beside.
    // (Blocks of 2.5 x 3 screen pixels; below two a side, no pixel of a block is
    // free of its neighbours and this way of reading the picture back fails.)
    ASSERT_EQ(xdotool({"windowsize", std::to_string(window_), "1000", "600"}).status, 0);
    ASSERT_TRUE(eventually([&] { return window_size() == std::make_pair(1000, 600); }, 10s));
    std::this_thread::sleep_for(300ms);
    const window::Rect shown = window::fit_4_3(1000, 600);
    ASSERT_EQ(shown, (window::Rect{100, 0, 800, 600}));
    seen = look(number, shown, exact);
    EXPECT_TRUE(seen.window.has_value()) << "the resized window shows no frame the effect makes";
    EXPECT_TRUE(seen.saved.has_value());
    const Image window = capture();
    int lit_in_bars = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x : {0, 50, 99, 900, 950, 999}) {
            lit_in_bars += window.at(x, y) != 0;
        }
    }
    EXPECT_EQ(lit_in_bars, 0);

    tubes_->signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowPicture, ::testing::Values("cpu", "cpu_without_shared_memory", "renderer"));

TEST_F(WindowTest, OtherKeysAreIgnoredAndSpaceEndsWithExitZero) {
    start();
    std::this_thread::sleep_for(300ms);
    for (const char* key : {"a", "Escape", "Return", "Right", "shift+q"}) {
        press(key);
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tubes_->running()) << "a key other than Space ended it";
    press("space");
    const auto status = tubes_->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after Space";
    EXPECT_EQ(*status, 0);
}

// Full screen is the window manager's to grant, where one runs: the program
// asks for it with a _NET_WM_STATE message to the root window, which any
// client can watch.
TEST_F(WindowTest, AltEnterAsksTheWindowManagerForFullScreenAndBack) {
    announce_window_manager();
    start();
    const ::Window root = DefaultRootWindow(x_);
    XSelectInput(x_, root, SubstructureNotifyMask);
    XSync(x_, False);
    const Atom state = XInternAtom(x_, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False);
    // The next full-screen request for our window: 1 to add, 0 to remove.
    const auto request = [&]() -> std::optional<long> {
        std::optional<long> action;
        eventually(
            [&] {
                while (XPending(x_) > 0) {
                    XEvent event;
                    XNextEvent(x_, &event);
                    if (event.type == ClientMessage && event.xclient.window == window_ &&
                        event.xclient.message_type == state &&
                        static_cast<Atom>(event.xclient.data.l[1]) == fullscreen) {
                        action = event.xclient.data.l[0];
                    }
                }
                return action.has_value();
            },
            5s);
        return action;
    };
    press("alt+Return");
    EXPECT_EQ(request(), 1L);
    press("alt+Return");
    EXPECT_EQ(request(), 0L);
    ASSERT_TRUE(tubes_->running());
    press("space");
    EXPECT_EQ(tubes_->wait(10s), 0);
}

// Where no window manager runs, nobody would grant full screen: the window
// itself covers the screen, and goes back to the size and place it had. The
// picture always fits the window it is in, after the window was resized too.
TEST_F(WindowTest, AltEnterWithoutAWindowManagerCoversTheScreenAndGivesTheWindowBack) {
    start();
    ASSERT_EQ(xdotool({"windowsize", std::to_string(window_), "800", "480"}).status, 0);
    ASSERT_TRUE(eventually([&] { return window_size() == std::make_pair(800, 480); }, 10s));
    int number = 0;
    const std::pair<int, int> sizes[] = {{SCREEN_WIDTH, SCREEN_HEIGHT}, {800, 480}, {SCREEN_WIDTH, SCREEN_HEIGHT}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        press("alt+Return");
        ASSERT_TRUE(eventually([&, w = width, h = height] { return window_size() == std::make_pair(w, h); }, 10s))
            << window_size().first << "x" << window_size().second;
        std::this_thread::sleep_for(300ms);
        const Seen seen = look(number, window::fit_4_3(width, height), true);
        ASSERT_TRUE(seen.window.has_value()) << "the window shows no frame the effect makes, at its size";
        EXPECT_EQ(seen.saved, seen.window);
    }
    // F12's files get the mode of any new file, as recordings do.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat saved {};
    ASSERT_EQ(stat((scratch_ / "tubes-0001.png").c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, 0666 & ~mask);
    press("space");
    EXPECT_EQ(tubes_->wait(10s), 0);
}

// A window manager frames the window once it is shown, and only then says how
// thick the frame is: the window is fitted again, so that it and its title bar
// are within the work area the panels leave.
TEST_F(WindowTest, TheFirstWindowFitsTheWorkAreaWithItsTitleBar) {
    const long panel = 28;
    announce_window_manager({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT - panel});
    start();
    // As a window manager that frames it with a 24-pixel title bar and 2-pixel
    // edges would say.
    const long extents[] = {2, 2, 24, 2}; // left, right, top, bottom
    XChangeProperty(x_, window_, XInternAtom(x_, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(extents), 4);
    XSync(x_, False);
    const window::Rect fitted = window::fit_4_3(SCREEN_WIDTH - 4, SCREEN_HEIGHT - panel - 26);
    ASSERT_TRUE(eventually([&] { return window_size() == std::make_pair(fitted.w, fitted.h); }, 10s))
        << window_size().first << "x" << window_size().second << ", not " << fitted.w << "x" << fitted.h;
    // SDL places a framed window by its frame's corner, and as nobody really
    // framed it here, the window's own corner is where the frame's would be.
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
    EXPECT_GE(y, 0) << "the title bar is above the screen";
    EXPECT_LE(y + 24 + fitted.h + 2, SCREEN_HEIGHT - panel) << "the frame's bottom is below the work area";
    EXPECT_GE(x, 0);
    EXPECT_LE(x + 2 + fitted.w + 2, SCREEN_WIDTH);
    press("space");
    EXPECT_EQ(tubes_->wait(10s), 0);
}

TEST_F(WindowTest, ClosingTheWindowEndsWithExitZero) {
    start();
    std::this_thread::sleep_for(300ms);
    send_close();
    const auto status = tubes_->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after the window was closed";
    EXPECT_EQ(*status, 0);
}

} // namespace
