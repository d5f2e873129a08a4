// The effect in an SDL2 window: frames paced against the wall clock, shown at
// 4:3 with sharp scaling; host keys reach the emulated keyboard controller.
#include "window/window.hpp"
#include "window/present.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "files/png.hpp"
#include "run/host_keyboard.hpp"
#include "run/options.hpp"
#include "run/pacing.hpp"
#include "run/session.hpp"
#include "sdl/video.hpp"

namespace window {

namespace {

struct SdlDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
template <typename T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

class WindowView {
public:
    WindowView(const run::ViewOptions& options, pc::Machine& machine)
        : options_(options), machine_(machine), pacer_(run::system_clock()), limiter_(run::system_clock(), 60.0),
          keys_(machine) {}

    bool open();
    void on_frame(const pc::Frame& frame);
    // After open failed: why, when the display's depth is the reason.
    std::string unsupported_depth() const { return sdl::unsupported_depth(window_.get()); }

private:
    bool open_renderer();
    void size_to_screen();
    void poll_events();
    void on_key(const SDL_KeyboardEvent& key, bool pressed);
    void close_requested();
    void toggle_fullscreen();
    void fill_screen(bool full);
    void refit_once_framed();
    void screenshot(const pc::Frame& current);

    run::ViewOptions options_;
    pc::Machine& machine_;
    run::FramePacer pacer_;
    run::RefreshLimiter limiter_;
    run::HostKeyboard keys_;
    std::array<bool, SDL_NUM_SCANCODES> swallowed_{}; // host keys whose release the PC must not see
    static constexpr int QUIET_FRAMES = 35;           // frames without looking at SDL's events while none come
    int quiet_frames_ = 0;
    // Full screen where no window manager grants it: the window itself moved
    // over the whole screen, and back to where it was.
    bool filling_screen_ = false;
    SDL_Rect windowed_{};
    // Until a window manager has framed the window (and said how thick the
    // frame is), its size left no room for the title bar; it is fitted again
    // once, when the frame is known, within the first seconds.
    static constexpr int REFIT_FRAMES = 210; // 3 s
    int refit_frames_left_ = 0;

    SdlPtr<SDL_Window> window_;
    SdlPtr<SDL_Renderer> renderer_;        // none when the CPU draws
    std::unique_ptr<Presenter> presenter_; // on the renderer or the window's surface
};

// OpenGL that is really the CPU: Mesa's llvmpipe and softpipe, the old swrast.
bool cpu_rasterizer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) {
        return false;
    }
    const std::string name = info.name;
    if (name == "software") {
        return true;
    }
    if (name != "opengl" && name != "opengles2") {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int GL_RENDERER_STRING = 0x1F01; // GL_RENDERER
    const unsigned char* text = get_string ? get_string(GL_RENDERER_STRING) : nullptr;
    if (text == nullptr) {
        return false;
    }
    const std::string renderer_name = reinterpret_cast<const char*>(text);
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (renderer_name.find(soft) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A window manager's frame around a window, in pixels.
struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Where the largest 4:3 window that fits display goes, frame and panels
// included: its inside, as SDL places and sizes windows. Nothing when the
// display does not say how much of it is free.
std::optional<SDL_Rect> place_on_screen(int display, const Borders& frame) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return std::nullopt;
    }
    const int free_w = usable.w - frame.left - frame.right;
    const int free_h = usable.h - frame.top - frame.bottom;
    const Rect size = fit_4_3(free_w, free_h);
    if (size.w <= 0 || size.h <= 0) {
        return std::nullopt;
    }
    return SDL_Rect{usable.x + frame.left + (free_w - size.w) / 2, usable.y + frame.top + (free_h - size.h) / 2, size.w,
                    size.h};
}

bool WindowView::open() {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    // Made where size_to_screen would put it on the first display, where
    // SDL centres a window, as yet unframed: SDL waits on the X server for
    // each move and resize.
    SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480};
    if (const auto fitted = place_on_screen(0, Borders{})) {
        place = *fitted;
    }
    window_.reset(SDL_CreateWindow("tubes", place.x, place.y, place.w, place.h, flags));
    if (!window_) {
        return false;
    }
    if (options_.fullscreen && sdl::window_manager_running(window_.get())) {
        SDL_SetWindowFullscreen(window_.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    sdl::watch_for_destruction(window_.get());
    SDL_SetWindowMinimumSize(window_.get(), 320, 240);

    const bool by_gpu = open_renderer();
    sdl::watch_for_destruction(window_.get()); // an OpenGL renderer has the X window made anew
    if (!by_gpu) {
        // Without a GPU renderer worth its name, the CPU draws: into shared
        // memory with the X server, no OpenGL in between; on X11 our own, else
        // the window surface SDL keeps.
        presenter_ = ShmPresenter::create(window_.get());
    }
    const bool on_sdl_surface = !by_gpu && !presenter_;
    if (on_sdl_surface) {
        presenter_ = std::make_unique<SurfacePresenter>(window_.get());
    }

    if (options_.sync_display) {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_.get());
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) {
            limiter_ = run::RefreshLimiter(run::system_clock(), mode.refresh_rate);
        }
    }

    SDL_ShowWindow(window_.get());
    if (!options_.fullscreen) {
        size_to_screen(); // again, now that a window manager may have framed it
        Borders frame;
        SDL_GetWindowBordersSize(window_.get(), &frame.top, &frame.left, &frame.bottom, &frame.right);
        refit_frames_left_ = frame.top == 0 && frame.bottom == 0 ? REFIT_FRAMES : 0;
    } else if ((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) == 0) {
        fill_screen(true);
    }
    SDL_RaiseWindow(window_.get());
    // SDL's surface is made once the window has its final size, and only then:
    // made before a window manager framed the window, it would be made again,
    // 3 MB of shared memory at 1024x768. Nothing is drawn on it before the
    // first frame, which draws all of it: drawing on a window that is not yet
    // shown is lost, and the window is black until then. (Our own shared
    // image is made by the first frame, at the size the window has then.)
    if (on_sdl_surface) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
        if (surface == nullptr) {
            return false;
        }
        prefault(surface->pixels, static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h));
    }
    return true;
}

// A renderer on the GPU, or false to draw by CPU. A renderer chosen by the user
// (SDL_RENDER_DRIVER) is kept whatever it is.

bool WindowView::open_renderer() {
    const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // With no GPU, OpenGL can only be a software rasterizer, which the CPU path
    // beats; creating its context just to learn that cost 0.2 s of start-up
    // (llvmpipe compiling its shaders), twice the rest of it.
    if (!chosen && !sdl::gpu_device_present()) {
        return false;
    }
    const Uint32 vsync = options_.sync_display ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_.reset(
        SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync));
    if (!renderer_ && chosen) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
    }
    if (!renderer_ || (!chosen && cpu_rasterizer(renderer_.get()))) {
        renderer_.reset();
        return false;
    }
    auto textures = TexturePresenter::create(renderer_.get());
    if (!textures) {
        renderer_.reset();
        return false;
    }
    presenter_ = std::move(textures);
    return true;
}

// The largest 4:3 window that fits the screen, frame and panels included.
void WindowView::size_to_screen() {
    Borders frame; // 0 until a window manager says
    SDL_GetWindowBordersSize(window_.get(), &frame.top, &frame.left, &frame.bottom, &frame.right);
    if (const auto place = place_on_screen(std::max(0, SDL_GetWindowDisplayIndex(window_.get())), frame)) {
        SDL_SetWindowSize(window_.get(), place->w, place->h);
        SDL_SetWindowPosition(window_.get(), place->x, place->y);
    }
}

void WindowView::on_frame(const pc::Frame& frame) {
    bool show = true;
    if (options_.sync_display) {
        limiter_.wait();
    } else {
        show = pacer_.wait_for(machine_.now());
    }
    poll_events();
    keys_.deliver(frame.number);
    if (show && !keys_.end_requested()) {
        presenter_->present(frame);
    }
}

void WindowView::poll_events() {
    if (sdl::destroyed_from_outside() && !keys_.end_requested()) {
        close_requested();
    }
    // Most frames nothing has come. SDL still gets a turn twice a second for its
    // own upkeep (keeping the screen saver off among it).
    if (!sdl::events_waiting() && ++quiet_frames_ < QUIET_FRAMES) {
        return;
    }
    quiet_frames_ = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: close_requested(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                close_requested();
            } else {
                presenter_->on_event(event);
            }
            break;
        case SDL_KEYDOWN: on_key(event.key, true); break;
        case SDL_KEYUP: on_key(event.key, false); break;
        default: presenter_->on_event(event); break;
        }
    }
    refit_once_framed();
}

// A window manager frames a window after it is shown, and says how thick the
// frame is (_NET_FRAME_EXTENTS) only then: the window is fitted to the screen
// again the first time that is known, so that its title bar is on the screen
// too.
void WindowView::refit_once_framed() {
    if (refit_frames_left_ == 0) {
        return;
    }
    --refit_frames_left_;
    Borders frame;
    if (SDL_GetWindowBordersSize(window_.get(), &frame.top, &frame.left, &frame.bottom, &frame.right) == 0 &&
        (frame.top > 0 || frame.bottom > 0 || frame.left > 0 || frame.right > 0)) {
        refit_frames_left_ = 0;
        if ((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) == 0 && !filling_screen_) {
            size_to_screen();
        }
    }
}

// SDL names keys by their USB HID usage, as the run layer does.
static_assert(SDL_SCANCODE_A == static_cast<int>(run::Key::a) &&
              SDL_SCANCODE_SPACE == static_cast<int>(run::Key::space) &&
              SDL_SCANCODE_KP_ENTER == static_cast<int>(run::Key::keypad_enter) &&
              SDL_SCANCODE_RGUI == static_cast<int>(run::Key::right_gui));
run::Key pc_key(SDL_Scancode code) { return static_cast<run::Key>(code); }

void WindowView::on_key(const SDL_KeyboardEvent& key, bool pressed) {
    if (keys_.end_requested()) {
        return;
    }
    const SDL_Scancode code = key.keysym.scancode;
    if (code < 0 || code >= SDL_NUM_SCANCODES) {
        return;
    }
    if (!pressed) {
        if (swallowed_[code]) {
            swallowed_[code] = false;
        } else {
            keys_.release(pc_key(code));
        }
        return;
    }
    // Two keys belong to the host, not to the PC: Alt+Enter and F12.
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (enter && (key.keysym.mod & KMOD_ALT) != 0) {
        swallowed_[code] = true;
        if (!key.repeat) {
            toggle_fullscreen();
        }
        return;
    }
    if (code == SDL_SCANCODE_F12) {
        swallowed_[code] = true;
        if (!key.repeat && presenter_->on_screen() != nullptr) {
            screenshot(*presenter_->on_screen());
        }
        return;
    }
    // A held key repeats its make code, as the keyboard's typematic repeat does.
    keys_.press(pc_key(code));
}

// Closing the window presses Space for the effect, so that it leaves through its
// own exit: text mode back, DOS terminate with its code.
void WindowView::close_requested() {
    keys_.request_end();
    SDL_HideWindow(window_.get());
}

void WindowView::toggle_fullscreen() {
    refit_frames_left_ = 0; // the user has chosen a size
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    if (full || sdl::window_manager_running(window_.get())) {
        SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        fill_screen(!filling_screen_);
    }
    presenter_->redraw_all();
}

// With no window manager, SDL's full screen asks for a state nobody grants
// and then takes the screen's size for the window's: the picture was scaled
// for the screen and cropped to the window, and back again for a size the
// window never had. Without a window manager the X server moves and sizes a
// window as asked, so full screen is that: the window over the whole screen,
// and back to where it was.
void WindowView::fill_screen(bool full) {
    SDL_Window* window = window_.get();
    if (full) {
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0) {
            return;
        }
        SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    } else {
        SDL_SetWindowSize(window, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
    }
    filling_screen_ = full;
    SDL_RaiseWindow(window);
}

// The picture as the window shows it: at 4:3, the window's size (less the bars
// beside or above it), sharp-scaled. The exact 320x200 pixels of the same
// frame are the recorder's, and the message says how to get them.
void WindowView::screenshot(const pc::Frame& frame) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_.get(), &width, &height);
    const Rect shown = fit_4_3(std::max(width, 1), std::max(height, 1));
    try {
        const std::vector<uint32_t> picture = run::sharp_picture(frame, shown.w, shown.h);
        const std::string path = files::save_screenshot(".", picture.data(), shown.w, shown.h);
        const std::string timing = options_.timing == pc::Timing::isa8
                                       ? std::string()
                                       : std::string(" --timing ") + pc::timing_name(options_.timing);
        std::cerr << "tubes: saved " << files::where(path) << ", " << shown.w << "x" << shown.h
                  << " at 4:3 as shown; frame " << frame.number << "'s exact 320x200 pixels: " << options_.command
                  << " record --frames " << frame.number << timing << " --output frame.png\n";
    } catch (const files::IoError& error) {
        std::cerr << "tubes: could not save a screenshot: " << error.what() << "\n";
    }
}

} // namespace

std::optional<int> show(const run::ViewOptions& options, std::string* why) {
    std::string reason;
    if (!sdl::open_video(reason, sdl::Keyboard::keys)) {
        if (why != nullptr) {
            *why = reason;
        }
        return std::nullopt;
    }
    std::optional<int> result;
    {
        auto machine = std::make_unique<pc::Machine>(options.timing); // half a megabyte of planes and frame
        WindowView view(options, *machine);
        if (view.open()) {
            machine->set_frame_hook([&](const pc::Frame& frame) { view.on_frame(frame); });
            result = run::run_to_exit(*machine);
        } else if (why != nullptr) {
            const std::string depth = view.unsupported_depth();
            *why = depth.empty() ? SDL_GetError() : depth;
        }
    }
    sdl::stop_watching();
    SDL_Quit(); // all of it: the D-Bus connection SDL opened goes too
    return result;
}

} // namespace window
