// The inspector's window and its loop. The loop runs inside the stepper's stops
// (run/stepper.hpp): each stop draws the panels, handles the keys and buttons,
// and returns how far the effect is to run before the next stop: a slice of
// emulated time matching the wall clock (slowed down as asked) while running, a
// step when one was asked for, and nothing while paused, where it waits for input.
#include "inspect/inspect.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>

#include "files/output_file.hpp"
#include "files/png.hpp"
#include "inspect/imgui_sdl.hpp"
#include "inspect/panels.hpp"
#include "run/host_keyboard.hpp"
#include "sdl/video.hpp"

namespace inspect {

namespace {

using Clock = std::chrono::steady_clock;

// A hardware renderer where there is a GPU to run it (a DRM device or NVIDIA's
// nodes); SDL's software renderer on the window's surface elsewhere, which beats
// an OpenGL emulated on the CPU.
SDL_Renderer* make_renderer(SDL_Window* window) {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) || sdl::gpu_device_present()) {
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)) {
            return r;
        }
    }
    // The software renderer draws into the window's surface, which SDL would
    // otherwise keep in an OpenGL texture: llvmpipe again, whose threads crash
    // when another X client destroys the window under a present.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

run::Until step_for(Step step) {
    switch (step) {
    case Step::operation: return run::Until::operations(1);
    case Step::mark: return run::Until::next_mark();
    case Step::band: return run::Until::next_mark(adapter::MARK_DRAWER);
    case Step::frame: return run::Until::next_frame();
    case Step::tour:
    case Step::none: break;
    }
    return run::Until::operations(1);
}

// The inspector's own keys; every other key, and these too, reach the effect,
// which ignores all but Space.
std::optional<Step> step_key(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_F2: return Step::tour;
    case SDL_SCANCODE_F6: return Step::operation;
    case SDL_SCANCODE_F7: return Step::mark;
    case SDL_SCANCODE_F8: return Step::band;
    case SDL_SCANCODE_F9: return Step::frame;
    default: return std::nullopt;
    }
}

class Inspector {
public:
    Inspector(SDL_Window* window, SDL_Renderer* renderer, pc::Machine& machine)
        : window_(window), renderer_(renderer), machine_(machine), draw_(renderer), pictures_(renderer),
          keys_(machine) {
        machine_.set_frame_hook([this](const pc::Frame& frame) { keys_.deliver(frame.number); });
    }

    run::Until stop(run::Stepper& stepper) {
        // On the way to a tour stop: on until the mark it names (the palette's
        // stops skip the other palette mark).
        if (tour_target_ >= 0) {
            if (!explain::at_tour_stop(stepper, tour_target_) && !keys_.end_requested()) {
                return explain::tour_until(tour_target_);
            }
            controls_.tour = tour_target_;
            tour_target_ = -1;
        }
        for (;;) {
            handle_events(stepper);
            if (keys_.end_requested()) {
                return run::Until::end(); // Space is on its way to the effect
            }
            draw(stepper);
            if (!controls_.message.empty() && Clock::now() > message_until_) {
                controls_.message.clear();
            }
            if (controls_.export_now != Export::none) {
                export_events(stepper, controls_.export_now);
                controls_.export_now = Export::none;
            }
            const Clock::time_point now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - last_).count();
            last_ = now;
            if (controls_.step != Step::none) {
                const Step step = controls_.step;
                controls_.step = Step::none;
                controls_.paused = true;
                before_ = explain::registers(machine_);
                if (step == Step::tour) {
                    tour_target_ = controls_.tour < 0 ? 0
                                                      : (controls_.tour + 1) % static_cast<int>(explain::TOUR.size());
                    return explain::tour_until(tour_target_);
                }
                controls_.tour = -1;
                return step_for(step);
            }
            if (!controls_.paused) {
                // Emulated time for the wall time since the last picture, slowed
                // down as asked, at most two frames' worth after a stall.
                before_ = explain::registers(machine_);
                controls_.tour = -1;
                const double us = std::min(elapsed, 0.03) * 1e6 / controls_.slow_down;
                const auto ticks = static_cast<pc::Ticks>(us * pc::TICKS_PER_US);
                return run::Until::time(machine_.now() + std::max<pc::Ticks>(ticks, 1));
            }
            SDL_WaitEventTimeout(nullptr, 100);
        }
    }

private:
    void handle_events(const run::Stepper& stepper) {
        if (sdl::destroyed_from_outside()) {
            end();
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                end();
            } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                on_key(event.key, event.type == SDL_KEYDOWN, stepper);
            }
        }
    }

    void on_key(const SDL_KeyboardEvent& key, bool pressed, const run::Stepper& stepper) {
        const SDL_Scancode code = key.keysym.scancode;
        const auto usage = static_cast<run::Key>(code);
        if (!pressed) {
            if (swallowed_[code]) {
                swallowed_[code] = false;
            } else {
                keys_.release(usage);
            }
            return;
        }
        // Two keys belong to the host, not to the PC: Alt+Enter and F12, as in
        // the window.
        const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
        if ((enter && (key.keysym.mod & KMOD_ALT) != 0) || code == SDL_SCANCODE_F12) {
            swallowed_[code] = true;
            if (!key.repeat) {
                if (enter) {
                    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
                    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                } else {
                    screenshot(stepper);
                }
            }
            return;
        }
        // A held key repeats its make code, as the keyboard's typematic repeat
        // does; a held step key steps again.
        keys_.press(usage);
        if (const auto step = step_key(code)) {
            controls_.step = *step;
            return;
        }
        if (key.repeat) {
            return;
        }
        switch (code) {
        case SDL_SCANCODE_SPACE: end(); break;
        case SDL_SCANCODE_F1: controls_.plane_view = controls_.plane_view == 3 ? -1 : controls_.plane_view + 1; break;
        case SDL_SCANCODE_F5: controls_.paused = !controls_.paused; break;
        default: break;
        }
    }

    // Space, or the window closed: the effect ends through its own exit path,
    // at full speed from wherever it stands.
    void end() { keys_.request_end(); }

    void say(std::string message) {
        controls_.message = std::move(message);
        message_until_ = Clock::now() + std::chrono::seconds(8);
    }

    // The picture on screen as it stands, the rows below the beam still the
    // last frame's: what the Screen panel shows.
    void screenshot(const run::Stepper& stepper) {
        try {
            say("saved " + files::save_screenshot(".", stepper.machine().frame_in_progress()));
        } catch (const files::IoError& error) {
            say(std::string("could not save a screenshot: ") + error.what());
        }
    }

    // The events of the frame the plot shows, beside the screenshots.
    void export_events(const run::Stepper& stepper, Export format) {
        const run::FrameLog& log = controls_.previous_frame ? stepper.last_frame() : stepper.frame();
        const bool csv = format == Export::csv;
        const std::string path = "tubes-frame-" + std::to_string(log.period) + "-op-" + std::to_string(log.ops.size()) +
                                 (csv ? ".csv" : ".json");
        try {
            const std::string text = csv ? explain::events_csv(log, machine_.timing())
                                         : explain::events_json(log, machine_.timing());
            files::PendingFile file(path);
            file.write(text.data(), text.size());
            file.commit();
            say("wrote " + std::to_string(log.ops.size()) + " operations to " + path);
        } catch (const files::IoError& error) {
            say(std::string("could not export: ") + error.what());
        }
    }

    void draw(const run::Stepper& stepper) {
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        ImGui_ImplSDL2_NewFrame();
        // The SDL back end takes the mouse only while the window has the input
        // focus, which without a window manager (a bare X server) it may never be
        // told it has: the pointer over the window is enough for hovering.
        if (SDL_GetMouseFocus() == window_) {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
        }
        ImGui::NewFrame();
        draw_layout(View{stepper, controls_, pictures_, before_},
                    ImVec2(static_cast<float>(width), static_cast<float>(height)));
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        draw_.render(ImGui::GetDrawData());
        SDL_RenderPresent(renderer_);
        // At most about 60 pictures a second; the emulated time follows the clock.
        const auto spent = Clock::now() - last_;
        if (spent < std::chrono::milliseconds(16)) {
            SDL_Delay(static_cast<Uint32>(16 - std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
        }
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    pc::Machine& machine_;
    ImGuiSdlRenderer draw_;
    Pictures pictures_;
    Controls controls_;
    run::HostKeyboard keys_;
    explain::Registers before_;
    int tour_target_ = -1; // the tour stop being run to
    std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
    Clock::time_point last_ = Clock::now();
    Clock::time_point message_until_;
};

// The window's size: the layout's own where the screen has room, else the
// usable part of the screen less a margin for the window's frame.
std::pair<int, int> opening_size() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return {LAYOUT_WIDTH, LAYOUT_HEIGHT};
    }
    return {std::min(LAYOUT_WIDTH, usable.w - 16), std::min(LAYOUT_HEIGHT, usable.h - 48)};
}

} // namespace

std::optional<int> show(const run::ViewOptions& options, std::string& why_not) {
    if (!sdl::open_video(why_not)) {
        return std::nullopt;
    }
    // Hidden until its renderer is made: for OpenGL SDL replaces the X window,
    // and nobody should see (or close) the first one.
    const auto [width, height] = opening_size();
    SDL_Window* window = SDL_CreateWindow("tubes inspect", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? make_renderer(window) : nullptr;
    if (renderer) {
        sdl::watch_for_destruction(window);
        SDL_ShowWindow(window);
    }
    if (!renderer) {
        const std::string depth = sdl::unsupported_depth(window);
        why_not = depth.empty() ? SDL_GetError() : depth;
        if (window) {
            SDL_DestroyWindow(window);
        }
        sdl::stop_watching();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::nullopt;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // the layout is ours; nothing is saved
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(window);

    int exit_code = 0;
    {
        pc::Machine machine(options.timing);
        Inspector inspector(window, renderer, machine);
        run::Stepper stepper(machine, run::Until::operations(1),
                             [&inspector](run::Stepper& s) { return inspector.stop(s); });
        exit_code = stepper.run();
    }

    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    sdl::stop_watching();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return exit_code;
}

} // namespace inspect
