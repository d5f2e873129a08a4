// The window: one frame presented by CPU with damage tracking, a typical frame
// (the effect's next one) and a full redraw, at 640x480, 1024x768 (the window
// on a 1024x768 screen) and 1440x1080 (a 1920x1080 screen), on SDL's dummy
// video driver, so that what is measured is the window's own work (what X
// does with the rectangles is the X server's, tools/cpu-ratio.sh); and the
// whole program from exec until its window shows the first frame on a
// virtual X server.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.hpp"
#include "support/harness.hpp"
#include "window/present.hpp"

#ifdef TUBES_BENCH_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace bench {

namespace {

// SDL's video on the dummy driver, for the life of the benchmark.
struct DummyVideo {
    bool ok = false;
    DummyVideo() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~DummyVideo() {
        if (ok) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
};

} // namespace

static void BM_WindowFrame(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    const int width = static_cast<int>(state.range(1));
    const int height = width * 3 / 4;
    const auto& frames = effect_frames();
    DummyVideo video;
    SDL_Window* window = video.ok ? SDL_CreateWindow("bench", 0, 0, width, height, 0) : nullptr;
    if (window == nullptr) {
        state.SkipWithError("no SDL window on the dummy driver");
        return;
    }
    {
        window::SurfacePresenter presenter(window);
        presenter.present(frames[0]);
        size_t i = 1;
        for (auto _ : state) {
            if (full) {
                presenter.redraw_all();
            }
            presenter.present(frames[i]);
            if (++i == frames.size()) {
                // Back to the first: a jump, not a frame of the effect.
                state.PauseTiming();
                presenter.present(frames[0]);
                i = 1;
                state.ResumeTiming();
            }
        }
    }
    SDL_DestroyWindow(window);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) +
                   (full ? ", a full redraw" : ", a typical frame"));
}
BENCHMARK(BM_WindowFrame)->ArgsProduct({{0, 1}, {640, 1024, 1440}});

#if defined(TUBES_BENCH_X11) && defined(TUBES_PROGRAM)

namespace {

// A virtual X server for the benchmark's life and a connection to it, or none
// when Xvfb cannot run.
class VirtualScreen {
public:
    VirtualScreen() {
        try {
            server_ = std::make_unique<harness::VirtualDisplay>(1024, 768);
        } catch (const std::exception&) {
            return;
        }
        x_ = XOpenDisplay(server_->name().c_str());
    }
    ~VirtualScreen() {
        if (x_ != nullptr) {
            XCloseDisplay(x_);
        }
    }
    Display* x() const { return x_; }
    const std::string& name() const { return server_->name(); }

private:
    std::unique_ptr<harness::VirtualDisplay> server_;
    Display* x_ = nullptr;
};

// Whether the middle row of a window holds anything but black: the effect's
// first frame is grey there, the window before it black.
bool shows_a_frame(Display* x, ::Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return false;
    }
    XImage* image = XGetImage(x, window, 0, attributes.height / 2, static_cast<unsigned>(attributes.width), 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool lit = false;
    for (int i = 0; i < attributes.width && !lit; ++i) {
        lit = (XGetPixel(image, i, 0) & 0xFFFFFF) != 0;
    }
    XDestroyImage(image);
    return lit;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; } // a window gone between two requests

} // namespace

// `tubes --display window` from exec until the X server holds its first frame.
static void BM_WindowStartUp(benchmark::State& state) {
    static VirtualScreen screen;
    Display* x = screen.x();
    if (x == nullptr) {
        state.SkipWithError("no virtual X server (is Xvfb installed?)");
        return;
    }
    XSetErrorHandler(ignore_x_errors);
    const std::string display = "DISPLAY=" + screen.name();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("WAYLAND_DISPLAY=", 0) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back(const_cast<char*>(display.c_str()));
    env.push_back(nullptr);
    char program[] = TUBES_PROGRAM;
    char option[] = "--display";
    char value[] = "window";
    char* argv[] = {program, option, value, nullptr};
    const ::Window root = DefaultRootWindow(x);
    XSelectInput(x, root, SubstructureNotifyMask);
    for (auto _ : state) {
        XSync(x, True); // no events from the last run
        const auto start = std::chrono::steady_clock::now();
        pid_t child;
        if (posix_spawn(&child, program, nullptr, nullptr, argv, env.data()) != 0) {
            state.SkipWithError("cannot start " TUBES_PROGRAM);
            break;
        }
        ::Window window = 0;
        bool shown = false;
        const auto limit = start + std::chrono::seconds(10);
        while (!shown && std::chrono::steady_clock::now() < limit) {
            while (XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type == MapNotify) {
                    window = event.xmap.window;
                }
            }
            shown = window != 0 && shows_a_frame(x, window);
        }
        const auto end = std::chrono::steady_clock::now();
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        if (!shown) {
            state.SkipWithError("the window showed no frame within 10 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_WindowStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

#endif

} // namespace bench
