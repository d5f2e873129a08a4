// The window's two ways of presenting, in process on a virtual X server: what
// the X server shows after every frame of a whole period, and after resizes,
// an expose and full screen on and off, against the frame drawn afresh.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/effect_frames.hpp"
#include "support/harness.hpp"
#include "window/present.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB
    bool operator==(const Picture&) const = default;
};

// Every pixel of the window drawn afresh: black, and the frame sharply scaled
// into its 4:3 place.
Picture drawn_afresh(const pc::Frame& frame, int width, int height) {
    Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0)};
    const window::Rect shown = window::fit_4_3(width, height);
    window::SharpScaler scaler;
    scaler.resize(shown.w, shown.h);
    scaler.scale(frame, p.pixels.data() + static_cast<ptrdiff_t>(shown.y) * width + shown.x, width);
    return p;
}

class PresentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<harness::VirtualDisplay>(SCREEN_WIDTH, SCREEN_HEIGHT);
        setenv("DISPLAY", display_->name().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // No OpenGL behind window surfaces, for the software renderer too: it
        // draws on a plain surface as the CPU's way does.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        x_ = XOpenDisplay(display_->name().c_str());
        ASSERT_NE(x_, nullptr);
    }
    static void TearDownTestSuite() {
        if (x_ != nullptr) {
            XCloseDisplay(x_);
        }
        SDL_Quit();
        display_.reset();
    }

    void TearDown() override {
        presenter_.reset();
        for (SDL_Window* w : windows_) {
            SDL_DestroyWindow(w);
        }
    }

    SDL_Window* open(int width, int height) {
        SDL_Window* w = SDL_CreateWindow("present", 0, 0, width, height, SDL_WINDOW_RESIZABLE);
        EXPECT_NE(w, nullptr) << SDL_GetError();
        windows_.push_back(w);
        return w;
    }

    static ::Window x_window(SDL_Window* w) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w, &info)) {
            return 0;
        }
        XSync(info.info.x11.display, False); // the window exists for other clients too
        return info.info.x11.window;
    }

    // SDL's events to the presenter, as the window's event loop hands them;
    // true once one of the window event `wanted` came.
    bool pump(Uint8 wanted = 0) {
        bool seen = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (presenter_) {
                presenter_->on_event(event);
            }
            seen |= event.type == SDL_WINDOWEVENT && event.window.event == wanted;
        }
        return seen;
    }
    bool pump_until(Uint8 wanted) {
        return harness::eventually([&] { return pump(wanted); }, 5s);
    }

    // What the X server has in the window.
    static Picture on_screen(::Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x_, window, &attributes);
        Picture p{attributes.width, attributes.height, {}};
        XImage* image = XGetImage(x_, window, 0, 0, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr || image->bits_per_pixel != 32) {
            ADD_FAILURE() << "cannot read the window back";
            if (image != nullptr) {
                XDestroyImage(image);
            }
            return {};
        }
        p.pixels.resize(static_cast<size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data +
                                                                static_cast<ptrdiff_t>(y) * image->bytes_per_line);
            for (int x = 0; x < p.width; ++x) {
                p.pixels[static_cast<size_t>(y) * p.width + x] = row[x] & 0xFFFFFF;
            }
        }
        XDestroyImage(image);
        return p;
    }

    // Maps a white window over ours and takes it away again: the X server keeps
    // nothing of what was under it and tells our window it is exposed.
    static void cover_and_uncover(int width, int height) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(x_, DefaultScreen(x_));
        const ::Window cover = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(x_, cover);
        XSync(x_, False);
        XDestroyWindow(x_, cover);
        XSync(x_, False);
    }

    template <typename CpuPresenter>
    void shows_every_frame_as_a_full_redraw(SDL_Window* sdl, CpuPresenter& presenter);

    static std::unique_ptr<harness::VirtualDisplay> display_;
    static Display* x_;
    std::vector<SDL_Window*> windows_;
    std::unique_ptr<window::Presenter> presenter_;
};

std::unique_ptr<harness::VirtualDisplay> PresentTest::display_;
Display* PresentTest::x_ = nullptr;

// The CPU's ways, as the X server shows them after every frame: never a pixel
// other than a full redraw's, through a whole period and what a user does to a
// window meanwhile. And the rectangles handed over stay a small part of it.
template <typename CpuPresenter>
void PresentTest::shows_every_frame_as_a_full_redraw(SDL_Window* sdl, CpuPresenter& presenter) {
    const ::Window window = x_window(sdl);
    ASSERT_NE(window, 0u);
    pump();
    // What happens to the window, and at which frame.
    const auto event_at = [&](int index) {
        switch (index) {
        case 100: // smaller, pillarboxed
            SDL_SetWindowSize(sdl, 1000, 600);
            EXPECT_TRUE(pump_until(SDL_WINDOWEVENT_SIZE_CHANGED));
            break;
        case 150: // letterboxed
            SDL_SetWindowSize(sdl, 800, 700);
            EXPECT_TRUE(pump_until(SDL_WINDOWEVENT_SIZE_CHANGED));
            break;
        case 200:
            cover_and_uncover(SCREEN_WIDTH, SCREEN_HEIGHT);
            EXPECT_TRUE(pump_until(SDL_WINDOWEVENT_EXPOSED));
            break;
        case 250:
            SDL_SetWindowSize(sdl, SCREEN_WIDTH, SCREEN_HEIGHT);
            EXPECT_TRUE(pump_until(SDL_WINDOWEVENT_SIZE_CHANGED));
            break;
        case 300: // the screen's size, so that with no window manager the X window keeps SDL's size
            EXPECT_EQ(SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
            presenter.redraw_all(); // as Alt+Enter does
            EXPECT_TRUE(pump_until(SDL_WINDOWEVENT_SIZE_CHANGED));
            break;
        case 400:
            EXPECT_EQ(SDL_SetWindowFullscreen(sdl, 0), 0) << SDL_GetError();
            presenter.redraw_all();
            EXPECT_TRUE(pump_until(SDL_WINDOWEVENT_SIZE_CHANGED));
            break;
        default: pump(); break;
        }
    };

    int index = 0, stale = 0;
    int64_t handed = 0, handed_frames = 0;
    frames::for_each_frame(frames::PERIOD + 1, [&](const pc::Frame& frame) {
        event_at(index++);
        presenter.present(frame);
        if (index == 50) {
            presenter.present(frame);
            EXPECT_TRUE(presenter.updated().empty()) << "the same frame again hands over nothing";
        }
        if constexpr (requires { presenter.finish(); }) {
            presenter.finish(); // what it handed over is drawn before another client reads it back
        }
        int64_t area = 0;
        for (const SDL_Rect& r : presenter.updated()) {
            area += static_cast<int64_t>(r.w) * r.h;
        }
        const Picture shown = on_screen(window);
        if (area < static_cast<int64_t>(shown.width) * shown.height) {
            handed += area;
            ++handed_frames;
        }
        const Picture expected = drawn_afresh(frame, shown.width, shown.height);
        if (!(shown == expected)) {
            if (stale++ == 0) {
                ADD_FAILURE() << "frame " << frame.number << " (" << index - 1 << " shown), " << shown.width << "x"
                              << shown.height << ": the window differs from a full redraw";
            }
        }
    });
    EXPECT_EQ(stale, 0) << "frames on which the window showed something stale";
    ASSERT_GT(handed_frames, frames::PERIOD - 10) << "most frames hand over only their changes";
    EXPECT_LT(static_cast<double>(handed) / (static_cast<double>(handed_frames) * SCREEN_WIDTH * SCREEN_HEIGHT), 0.25);
}

TEST_F(PresentTest, SurfaceShowsEveryFrameAsAFullRedrawWouldThroughResizesExposeAndFullScreen) {
    SDL_Window* sdl = open(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_NE(sdl, nullptr);
    auto surface = std::make_unique<window::SurfacePresenter>(sdl);
    window::SurfacePresenter& presenter = *surface;
    presenter_ = std::move(surface);
    shows_every_frame_as_a_full_redraw(sdl, presenter);
}

TEST_F(PresentTest, SharedImageShowsEveryFrameAsAFullRedrawWouldThroughResizesExposeAndFullScreen) {
    SDL_Window* sdl = open(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_NE(sdl, nullptr);
    auto shared = window::ShmPresenter::create(sdl);
    ASSERT_NE(shared, nullptr) << "Xvfb shares memory with a local client";
    window::ShmPresenter& presenter = *shared;
    presenter_ = std::move(shared);
    shows_every_frame_as_a_full_redraw(sdl, presenter);
}

// The renderer's way (SDL's software renderer here, which draws where a GPU
// would): uploading only the changed rows shows what uploading all would.
TEST_F(PresentTest, TexturesShowEveryFrameAsAFullUploadWould) {
    SDL_Window* changed_only = open(640, 480);
    SDL_Window* every_row = open(640, 480);
    ASSERT_TRUE(changed_only && every_row);
    SDL_Renderer* r1 = SDL_CreateRenderer(changed_only, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    SDL_Renderer* r2 = SDL_CreateRenderer(every_row, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    ASSERT_TRUE(r1 && r2) << SDL_GetError();
    {
        auto incremental = window::TexturePresenter::create(r1);
        auto fresh = window::TexturePresenter::create(r2);
        ASSERT_TRUE(incremental && fresh);
        const auto read = [](SDL_Renderer* r) {
            std::vector<uint32_t> pixels(640 * 480);
            EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), 640 * 4), 0)
                << SDL_GetError();
            return pixels;
        };
        int differing = 0, rows = 0, frames = 0;
        frames::for_each_frame(frames::PERIOD + 1, [&](const pc::Frame& frame) {
            pump();
            incremental->present(frame);
            if (frames++ > 0) {
                rows += incremental->rows_uploaded();
            }
            fresh->redraw_all();
            fresh->present(frame);
            differing += read(r1) != read(r2);
            incremental->present(frame);
            EXPECT_EQ(incremental->rows_uploaded(), 0) << "the same frame again uploads nothing";
        });
        EXPECT_EQ(differing, 0) << "frames on which uploading only the changed rows showed something else";
        EXPECT_LT(rows, frames::PERIOD * pc::FRAME_HEIGHT);
    }
    SDL_DestroyRenderer(r1);
    SDL_DestroyRenderer(r2);
}

} // namespace
