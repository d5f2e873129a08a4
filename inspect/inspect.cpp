// The inspector's window and its loop. The loop runs inside the stepper's stops
// (run/stepper.hpp): each stop draws the panels, handles the keys and buttons,
// and returns how far the effect is to run before the next stop: a slice of
// emulated time matching the wall clock (slowed down as asked) while running, a
// step when one was asked for, and nothing while paused, where it waits for input.
#include "inspect/inspect.hpp"

#include <chrono>
#include <filesystem>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>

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
bool gpu_device_present() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidiactl", error);
}

SDL_Renderer* make_renderer(SDL_Window* window) {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) || gpu_device_present()) {
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)) {
            return r;
        }
    }
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

run::Until step_for(Step step) {
    switch (step) {
    case Step::operation: return run::Until::operations(1);
    case Step::mark: return run::Until::next_mark();
    case Step::band: return run::Until::next_mark(adapter::MARK_DRAWER);
    case Step::frame: return run::Until::next_frame();
    case Step::none: break;
    }
    return run::Until::operations(1);
}

class Inspector {
public:
    Inspector(SDL_Window* window, SDL_Renderer* renderer, pc::Machine& machine)
        : window_(window), renderer_(renderer), machine_(machine), draw_(renderer), pictures_(renderer),
          keys_(machine) {
        machine_.set_frame_hook([this](const pc::Frame& frame) { keys_.deliver(frame.number); });
    }

    run::Until stop(run::Stepper& stepper) {
        for (;;) {
            handle_events();
            if (keys_.end_requested()) {
                return run::Until::end(); // Space is on its way to the effect
            }
            draw(stepper);
            const Clock::time_point now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - last_).count();
            last_ = now;
            if (controls_.step != Step::none) {
                const Step step = controls_.step;
                controls_.step = Step::none;
                controls_.paused = true;
                return step_for(step);
            }
            if (!controls_.paused) {
                // Emulated time for the wall time since the last picture, slowed
                // down as asked, at most two frames' worth after a stall.
                const double us = std::min(elapsed, 0.03) * 1e6 / controls_.slow_down;
                const auto ticks = static_cast<pc::Ticks>(us * pc::TICKS_PER_US);
                return run::Until::time(machine_.now() + std::max<pc::Ticks>(ticks, 1));
            }
            SDL_WaitEventTimeout(nullptr, 100);
        }
    }

private:
    void handle_events() {
        if (sdl::destroyed_from_outside()) {
            end();
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                end();
            } else if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && !event.key.repeat) {
                on_key(event.key, event.type == SDL_KEYDOWN);
            }
        }
    }

    // Every key reaches the effect, which ignores all but Space; the function keys
    // also drive the inspector.
    void on_key(const SDL_KeyboardEvent& key, bool pressed) {
        const auto usage = static_cast<run::Key>(key.keysym.scancode);
        if (!pressed) {
            keys_.release(usage);
            return;
        }
        keys_.press(usage);
        switch (key.keysym.scancode) {
        case SDL_SCANCODE_SPACE: end(); break;
        case SDL_SCANCODE_F1: controls_.plane_view = controls_.plane_view == 3 ? -1 : controls_.plane_view + 1; break;
        case SDL_SCANCODE_F5: controls_.paused = !controls_.paused; break;
        case SDL_SCANCODE_F6: controls_.step = Step::operation; break;
        case SDL_SCANCODE_F7: controls_.step = Step::mark; break;
        case SDL_SCANCODE_F8: controls_.step = Step::band; break;
        case SDL_SCANCODE_F9: controls_.step = Step::frame; break;
        default: break;
        }
    }

    // Space, or the window closed: the effect ends through its own exit path,
    // at full speed from wherever it stands.
    void end() { keys_.request_end(); }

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
        draw_layout(View{stepper, controls_, pictures_}, ImVec2(static_cast<float>(width), static_cast<float>(height)),
                    false);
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
    Clock::time_point last_ = Clock::now();
};

} // namespace

std::optional<int> show(const run::ViewOptions& options, std::string& why_not) {
    if (!sdl::open_video(why_not)) {
        return std::nullopt;
    }
    // Hidden until its renderer is made: for OpenGL SDL replaces the X window,
    // and nobody should see (or close) the first one.
    SDL_Window* window = SDL_CreateWindow("tubes inspect", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, LAYOUT_WIDTH,
                                          LAYOUT_HEIGHT, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? make_renderer(window) : nullptr;
    if (renderer) {
        sdl::watch_for_destruction(window);
        SDL_ShowWindow(window);
    }
    if (!renderer) {
        why_not = SDL_GetError();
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
