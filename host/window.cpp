// The effect in an SDL2 window: frames paced against the wall clock, shown at
// 4:3 with sharp scaling; host keys reach the emulated keyboard controller.
#include "host/window.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <stdlib.h>
#include <unistd.h>

#include "host/frontends.hpp"
#include "host/image.hpp"
#include "host/pacing.hpp"
#include "host/scancodes.hpp"
#include "host/session.hpp"

namespace host {

Rect fit_4_3(int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    Rect r;
    if (static_cast<int64_t>(width) * 3 >= static_cast<int64_t>(height) * 4) {
        r.h = height;
        r.w = static_cast<int>((static_cast<int64_t>(height) * 4 + 1) / 3); // to the nearest pixel
    } else {
        r.w = width;
        r.h = static_cast<int>((static_cast<int64_t>(width) * 3 + 2) / 4);
    }
    r.w = std::min(r.w, width);
    r.h = std::min(r.h, height);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

Prescale prescale_for(const Rect& shown, int max_texture_size) {
    const auto factor = [&](int size, int source) {
        const int wanted = std::max(1, (size + source - 1) / source);
        return std::max(1, std::min(wanted, max_texture_size / source));
    };
    return {factor(shown.w, pc::FRAME_WIDTH), factor(shown.h, pc::FRAME_HEIGHT)};
}

namespace {

// a + (b - a) x weight / 256 in each of the three channels at once: red and blue
// side by side in one multiply, green in another; no channel can carry into the
// next.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t red_blue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8;
    const uint32_t green = ((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8;
    return (red_blue & 0xFF00FF) | (green & 0x00FF00);
}

} // namespace

std::vector<SharpScaler::Tap> SharpScaler::taps(int size, int source, int factor) {
    // Where each output pixel's centre falls on the prescaled picture, in its
    // pixels, as a linear sampler places it; the two prescaled pixels around it
    // come from one source pixel except across a block edge.
    const int prescaled = source * factor;
    std::vector<Tap> t(static_cast<size_t>(size));
    for (int o = 0; o < size; ++o) {
        const double u = (o + 0.5) * prescaled / size - 0.5;
        int p = static_cast<int>(std::floor(u));
        double fraction = u - p;
        if (p < 0) {
            p = 0;
            fraction = 0;
        }
        if (p >= prescaled - 1) {
            p = prescaled - 1;
            fraction = 0;
        }
        const int a = p / factor;
        const int b = (p + 1) / factor;
        t[o] = {a, a == b ? 0u : static_cast<uint32_t>(std::lround(fraction * 256))};
    }
    return t;
}

namespace {

// Rows of across_ lie this many pixels apart: a little more than the width, and
// never a multiple of 4 KiB. Rows 4 KiB apart (a 1024-pixel-wide window) share
// their cache sets and alias in the store buffer, and blending two of them into
// a line ran five times slower than at 1000 or 1040 pixels.
size_t across_stride(int width) {
    size_t stride = static_cast<size_t>(width) + 16;
    if (stride % 1024 == 0) {
        stride += 16;
    }
    return stride;
}

} // namespace

void SharpScaler::resize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    const Prescale factor = prescale_for({0, 0, width_, height_}, 1 << 16);
    columns_ = taps(width_, pc::FRAME_WIDTH, factor.x);
    rows_ = taps(height_, pc::FRAME_HEIGHT, factor.y);
    across_.assign(static_cast<size_t>(pc::FRAME_HEIGHT) * across_stride(width_), 0);
    run_start_.assign(pc::FRAME_HEIGHT, 0);
    changed_.assign(pc::FRAME_HEIGHT, 1);
    redraw_all_ = true;
}

void SharpScaler::scale(const pc::Frame& frame, uint32_t* out, int pitch) {
    // The tubes are vertical, so most rows repeat the one above, and many are as
    // they were in the last frame: a run of equal rows is scaled across once, and
    // output rows whose source rows are unchanged are left as they are.
    constexpr size_t ROW_BYTES = pc::FRAME_WIDTH * sizeof(uint32_t);
    const auto source_row = [](const pc::Frame& f, int y) { return &f.pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH]; };
    const size_t stride = across_stride(width_);
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        const uint32_t* row = source_row(frame, y);
        changed_[y] = redraw_all_ || std::memcmp(row, source_row(*previous_, y), ROW_BYTES) != 0;
        if (y > 0 && std::memcmp(row, row - pc::FRAME_WIDTH, ROW_BYTES) == 0) {
            run_start_[y] = run_start_[y - 1];
            continue;
        }
        run_start_[y] = y;
        uint32_t* across = &across_[static_cast<size_t>(y) * stride];
        for (int x = 0; x < width_; ++x) {
            const Tap tap = columns_[x];
            across[x] = tap.weight == 0 ? row[tap.index] : blend(row[tap.index], row[tap.index + 1], tap.weight);
        }
    }
    for (int y = 0; y < height_; ++y) {
        const Tap tap = rows_[y];
        const int upper_run = run_start_[tap.index];
        const bool pure = tap.weight == 0 || run_start_[tap.index + 1] == upper_run;
        if (!changed_[tap.index] && (pure || !changed_[tap.index + 1])) {
            continue;
        }
        const uint32_t* upper = &across_[static_cast<size_t>(upper_run) * stride];
        uint32_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
        if (pure) {
            std::memcpy(line, upper, static_cast<size_t>(width_) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* lower = &across_[static_cast<size_t>(run_start_[tap.index + 1]) * stride];
        for (int x = 0; x < width_; ++x) {
            line[x] = blend(upper[x], lower[x], tap.weight);
        }
    }
    if (!previous_) {
        previous_ = std::make_unique<pc::Frame>();
    }
    previous_->number = frame.number;
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        if (changed_[y]) {
            std::memcpy(&previous_->pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH], source_row(frame, y), ROW_BYTES);
        }
    }
    redraw_all_ = false;
}

void SharpScaler::forget() { redraw_all_ = true; }

namespace {

// Gives `from` the name `to` unless `to` exists: a hard link fails rather than
// replace anything. Filesystems without hard links get the same promise from
// renameat2. Returns 0 or an errno value.
int claim_name(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    return errno;
}

} // namespace

std::string save_screenshot(const std::string& directory, const pc::Frame& frame) {
    const std::string prefix = directory == "." ? "" : directory + "/";
    // The picture is written completely under a private name first; only then
    // does it take the first free number.
    std::string staged = prefix + ".tubes-screenshot-XXXXXX";
    const int fd = mkstemp(staged.data());
    if (fd < 0) {
        throw IoError(directory, std::strerror(errno));
    }
    close(fd);
    // Writing a file arms its own clean-up on SIGINT, SIGTERM and SIGHUP; the
    // window's handlers (SDL's, which turn them into a close) come back after.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved[3];
    for (int i = 0; i < 3; ++i) {
        sigaction(signals[i], nullptr, &saved[i]);
    }
    const auto restore_handlers = [&] {
        for (int i = 0; i < 3; ++i) {
            sigaction(signals[i], &saved[i], nullptr);
        }
    };
    try {
        write_png_file(staged, frame);
    } catch (const IoError& error) {
        restore_handlers();
        unlink(staged.c_str());
        throw IoError(directory, error.reason);
    }
    restore_handlers();
    for (int number = 1; number <= 99999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "tubes-%04d.png", number);
        const std::string path = prefix + name;
        const int error = claim_name(staged, path);
        if (error == 0) {
            return path;
        }
        if (error != EEXIST) {
            unlink(staged.c_str());
            throw IoError(path, std::strerror(error));
        }
    }
    unlink(staged.c_str());
    throw IoError(prefix + "tubes-99999.png", "every screenshot number is taken");
}

namespace {

struct SdlDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
template <typename T> using SdlPtr = std::unique_ptr<T, SdlDeleter>;
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

constexpr uint8_t SPACE_MAKE = 0x39;

class WindowView {
public:
    WindowView(const ViewOptions& options, pc::Machine& machine)
        : options_(options), machine_(machine), pacer_(system_clock()), limiter_(system_clock(), 60.0) {}

    bool open();
    void on_frame(const pc::Frame& frame);

private:
    bool open_renderer();
    void size_to_screen();
    void poll_events();
    void on_key(const SDL_KeyboardEvent& key, bool pressed);
    void close_requested();
    void toggle_fullscreen();
    void screenshot(const pc::Frame& current);
    void present(const pc::Frame& frame);
    const pc::Frame* on_screen() const; // the last frame presented, if any
    void present_by_gpu(const pc::Frame& frame);
    void present_by_cpu(const pc::Frame& frame);

    ViewOptions options_;
    pc::Machine& machine_;
    FramePacer pacer_;
    RefreshLimiter limiter_;
    KeyBuffer keys_;
    std::array<bool, SDL_NUM_SCANCODES> swallowed_{}; // host keys whose release the PC must not see
    bool closing_ = false;
    std::unique_ptr<pc::Frame> shown_; // the frame on screen, for F12, when the GPU draws

    SdlPtr<SDL_Window> window_;

    // Drawn by the GPU: the frame as a texture, prescaled into a target texture.
    SdlPtr<SDL_Renderer> renderer_;
    SdlPtr<SDL_Texture> frame_texture_; // 320x200, streamed every frame
    SdlPtr<SDL_Texture> prescaled_;     // the nearest-neighbour upscale, drawn linearly
    Prescale prescale_;
    int max_texture_size_ = 4096;
    bool targets_ = false; // the renderer can draw into textures

    // Drawn by the CPU straight into the window's surface.
    SharpScaler scaler_;
    SDL_Surface* surface_ = nullptr; // as last drawn; SDL replaces it when the window is resized
    Rect surface_shown_;
    SurfacePtr staging_; // for a window surface in another pixel format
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

bool WindowView::open() {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_.reset(SDL_CreateWindow("tubes", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags));
    if (!window_) {
        return false;
    }
    SDL_SetWindowMinimumSize(window_.get(), 320, 240);
    size_to_screen();

    if (!open_renderer()) {
        // Without a GPU renderer worth its name, draw on the window's own
        // surface: shared memory with the X server, no OpenGL in between.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
        if (surface == nullptr) {
            return false;
        }
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window_.get());
    }

    if (options_.sync_display) {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_.get());
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) {
            limiter_ = RefreshLimiter(system_clock(), mode.refresh_rate);
        }
    }

    SDL_ShowWindow(window_.get());
    if (!options_.fullscreen) {
        size_to_screen(); // again, now that a window manager may have framed it
    }
    SDL_RaiseWindow(window_.get());
    return true;
}

// A renderer on the GPU, or false to draw by CPU. A renderer chosen by the user
// (SDL_RENDER_DRIVER) is kept whatever it is.
// Whether the machine has a GPU that OpenGL could run on: on Linux a hardware
// driver works through a DRM device (Mesa's drivers) or NVIDIA's own nodes.
bool gpu_device_present() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidiactl", error);
}

bool WindowView::open_renderer() {
    const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // With no GPU, OpenGL can only be a software rasterizer, which the CPU path
    // beats; creating its context just to learn that cost 0.2 s of start-up
    // (llvmpipe compiling its shaders), twice the rest of it.
    if (!chosen && !gpu_device_present()) {
        return false;
    }
    const Uint32 vsync = options_.sync_display ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync));
    if (!renderer_ && chosen) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
    }
    if (!renderer_ || (!chosen && cpu_rasterizer(renderer_.get()))) {
        renderer_.reset();
        return false;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_.get(), &info) == 0) {
        targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        if (info.max_texture_width > 0 && info.max_texture_height > 0) {
            max_texture_size_ = std::min(info.max_texture_width, info.max_texture_height);
        }
    }
    frame_texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                           pc::FRAME_WIDTH, pc::FRAME_HEIGHT));
    if (!frame_texture_) {
        renderer_.reset();
        return false;
    }
    SDL_SetTextureScaleMode(frame_texture_.get(), SDL_ScaleModeNearest);
    // Black until the first frame is due.
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderPresent(renderer_.get());
    return true;
}

// The largest 4:3 window that fits the screen, frame and panels included.
void WindowView::size_to_screen() {
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_.get()));
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(window_.get(), &top, &left, &bottom, &right); // 0 until a window manager says
    const Rect size = fit_4_3(usable.w - left - right, usable.h - top - bottom);
    if (size.w <= 0 || size.h <= 0) {
        return;
    }
    SDL_SetWindowSize(window_.get(), size.w, size.h);
    SDL_SetWindowPosition(window_.get(), usable.x + left + (usable.w - left - right - size.w) / 2,
                          usable.y + top + (usable.h - top - bottom - size.h) / 2);
}

void WindowView::on_frame(const pc::Frame& frame) {
    bool show = true;
    if (options_.sync_display) {
        limiter_.wait();
    } else {
        show = pacer_.wait_for(machine_.now());
    }
    poll_events();
    // One byte a frame, the effect's one read a frame (see KeyBuffer).
    if (const auto code = keys_.pop()) {
        machine_.deliver_scan_code(*code);
    } else if (closing_) {
        machine_.deliver_scan_code(SPACE_MAKE);
    }
    if (show && !closing_) {
        present(frame);
    }
}

void WindowView::poll_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            close_requested();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                close_requested();
            } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                surface_ = nullptr; // SDL makes a new one: draw it all
            }
            break;
        case SDL_KEYDOWN:
            on_key(event.key, true);
            break;
        case SDL_KEYUP:
            on_key(event.key, false);
            break;
        case SDL_RENDER_TARGETS_RESET:
            prescaled_.reset();
            break;
        default:
            break;
        }
    }
}

void WindowView::on_key(const SDL_KeyboardEvent& key, bool pressed) {
    if (closing_) {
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
            keys_.push(break_sequence(code));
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
        if (!key.repeat && on_screen() != nullptr) {
            screenshot(*on_screen());
        }
        return;
    }
    // A held key repeats its make code, as the keyboard's typematic repeat does.
    keys_.push(make_sequence(code));
}

// Closing the window presses Space for the effect, so that it leaves through its
// own exit: text mode back, DOS terminate with its code.
void WindowView::close_requested() {
    closing_ = true;
    keys_.clear();
    keys_.push(make_sequence(SDL_SCANCODE_SPACE));
    SDL_HideWindow(window_.get());
}

void WindowView::toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void WindowView::screenshot(const pc::Frame& frame) {
    try {
        const std::string path = save_screenshot(".", frame);
        std::cerr << "tubes: saved " << path << "\n";
    } catch (const IoError& error) {
        std::cerr << "tubes: could not save a screenshot: " << error.what() << "\n";
    }
}

void WindowView::present(const pc::Frame& frame) {
    if (!renderer_) {
        present_by_cpu(frame); // the scaler keeps the frame it drew
        return;
    }
    present_by_gpu(frame);
    if (!shown_) {
        shown_ = std::make_unique<pc::Frame>();
    }
    *shown_ = frame;
}

const pc::Frame* WindowView::on_screen() const { return renderer_ ? shown_.get() : scaler_.last(); }

void WindowView::present_by_gpu(const pc::Frame& frame) {
    SDL_Renderer* r = renderer_.get();
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(r, &width, &height) != 0) {
        return;
    }
    const Rect shown = fit_4_3(width, height);
    const SDL_Rect target{shown.x, shown.y, shown.w, shown.h};
    SDL_UpdateTexture(frame_texture_.get(), nullptr, frame.pixels.data(), pc::FRAME_WIDTH * sizeof(uint32_t));

    // Sharp scaling: whole-number nearest-neighbour first, so each emulated pixel
    // is a crisp block, then one linear pass to the exact size, so that blocks of
    // unequal size never show (3.2 screen pixels a pixel would otherwise come out
    // as columns of 3 and 4).
    SDL_Texture* source = frame_texture_.get();
    const Prescale wanted = prescale_for(shown, max_texture_size_);
    if (targets_ && !(wanted == Prescale{})) {
        if (!prescaled_ || !(wanted == prescale_)) {
            prescaled_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                               pc::FRAME_WIDTH * wanted.x, pc::FRAME_HEIGHT * wanted.y));
            if (prescaled_) {
                SDL_SetTextureScaleMode(prescaled_.get(), SDL_ScaleModeLinear);
            }
            prescale_ = wanted;
        }
        if (prescaled_ && SDL_SetRenderTarget(r, prescaled_.get()) == 0) {
            SDL_RenderCopy(r, frame_texture_.get(), nullptr, nullptr);
            SDL_SetRenderTarget(r, nullptr);
            source = prescaled_.get();
        }
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, source, nullptr, &target);
    SDL_RenderPresent(r);
}


void WindowView::present_by_cpu(const pc::Frame& frame) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (surface == nullptr) {
        return;
    }
    const Rect shown = fit_4_3(surface->w, surface->h);
    if (shown.w <= 0 || shown.h <= 0) {
        return;
    }
    if (surface != surface_ || !(shown == surface_shown_)) {
        // A new surface after a resize: black bars once, new taps.
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        scaler_.resize(shown.w, shown.h);
        surface_ = surface;
        surface_shown_ = shown;
        staging_.reset();
    }
    const Uint32 format = surface->format->format;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
        if (SDL_LockSurface(surface) != 0) {
            return;
        }
        auto* pixels = static_cast<uint32_t*>(surface->pixels);
        const int pitch = surface->pitch / 4;
        scaler_.scale(frame, pixels + static_cast<ptrdiff_t>(shown.y) * pitch + shown.x, pitch);
        SDL_UnlockSurface(surface);
    } else {
        if (!staging_) {
            staging_.reset(SDL_CreateRGBSurfaceWithFormat(0, shown.w, shown.h, 32, SDL_PIXELFORMAT_RGB888));
            if (!staging_) {
                return;
            }
        }
        scaler_.scale(frame, static_cast<uint32_t*>(staging_->pixels), staging_->pitch / 4);
        SDL_Rect target{shown.x, shown.y, shown.w, shown.h};
        SDL_BlitSurface(staging_.get(), nullptr, surface, &target);
    }
    SDL_UpdateWindowSurface(window_.get());
}

} // namespace

std::optional<int> run_window(const ViewOptions& options) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_Quit();
        return std::nullopt;
    }
    std::optional<int> result;
    {
        auto machine = std::make_unique<pc::Machine>(options.timing); // half a megabyte of planes and frame
        WindowView view(options, *machine);
        if (view.open()) {
            machine->set_frame_hook([&](const pc::Frame& frame) { view.on_frame(frame); });
            result = run_to_exit(*machine);
        }
    }
    SDL_Quit(); // all of it: the D-Bus connection SDL opened goes too
    return result;
}

} // namespace host
