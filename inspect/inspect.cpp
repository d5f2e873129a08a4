// The inspector's window and its loop. The loop runs inside the stepper's stops
// (run/stepper.hpp): each stop draws the panels, handles the keys and buttons,
// and returns how far the effect is to run before the next stop: a slice of
// emulated time matching the wall clock (slowed down as asked) while running, a
// step when one was asked for, and nothing while paused, where it waits for input.
#include "inspect/inspect.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>

#include "files/output_file.hpp"
#include "files/png.hpp"
#include "inspect/imgui_sdl.hpp"
#include "inspect/panels.hpp"
#include "run/host_keyboard.hpp"
#include "run/scaler.hpp"
#include "run/seek.hpp"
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

// SDL's software renderer, which draws into the window's surface in memory.
bool software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// The inspector's keys, from the command table: SDL's scan code (and whether
// Alt or Shift is held) to the command.
struct KeyCommand {
    SDL_Scancode code;
    bool alt;
    bool shift;
    explain::Command command;
};
std::vector<KeyCommand> key_commands() {
    std::vector<KeyCommand> keys;
    for (const explain::CommandInfo& info : explain::COMMANDS) {
        std::string_view name = info.desktop_key;
        const bool alt = name.substr(0, 4) == "Alt+";
        if (alt) {
            name.remove_prefix(4);
        }
        const bool shift = name.substr(0, 6) == "Shift+";
        if (shift) {
            name.remove_prefix(6);
        }
        if (name.empty()) {
            continue;
        }
        const SDL_Scancode code = SDL_GetScancodeFromName(std::string(name).c_str());
        if (code != SDL_SCANCODE_UNKNOWN) {
            keys.push_back({code, alt, shift, info.command});
        }
    }
    return keys;
}

// Thrown from a stop to go back: the run is replayed on a fresh machine up to
// the controller's goal (the run is deterministic, so it is the same moment).
struct Replay {
    explain::Goal goal;
};

class Inspector {
public:
    Inspector(SDL_Window* window, SDL_Renderer* renderer, pc::Machine& machine, explain::Controller& controller)
        : window_(window), renderer_(renderer), machine_(machine), draw_(renderer), pictures_(renderer),
          controller_(controller), keys_(machine), key_commands_(key_commands()) {
        machine_.set_frame_hook([this](const pc::Frame& frame) { keys_.deliver(frame.number); });
    }

    run::Until stop(run::Stepper& stepper) {
        if (keys_.end_requested()) {
            return run::Until::end(); // Space is on its way to the effect
        }
        if (const auto next = controller_.arrive(stepper)) {
            return *next;
        }
        for (;;) {
            handle_events();
            if (settle_ > 0) {
                // Dear ImGui shows what input did (a hover, a press) a picture later.
                --settle_;
                controller_.changed();
            }
            if (!controller_.message().empty() && Clock::now() > message_until_) {
                controller_.say({});
                controller_.changed();
            }
            const explain::Refresh refresh = controller_.refresh(
                std::chrono::duration<double>(Clock::now() - opened_).count());
            if (refresh.any()) {
                draw(stepper, refresh);
            }
            const Clock::time_point now = Clock::now();
            const double elapsed = first_ ? -1 : std::chrono::duration<double>(now - last_).count();
            last_ = now;
            first_ = false;
            std::vector<Issued> issued;
            issued.swap(issued_);
            for (const Issued& i : issued) {
                // What a command changes Dear ImGui may follow a picture later (a
                // tab brought to the front for a pixel just picked).
                settle_ = 1;
                if (explain::command_info(i.command).host) {
                    host(i.command, stepper);
                } else if (const auto next = controller_.obey(i.command, stepper, i.value)) {
                    if (i.command == explain::Command::end) {
                        keys_.request_end(); // Space, as the effect reads it
                    }
                    return *next;
                } else if (const auto goal = controller_.take_rewind()) {
                    throw Replay{*goal};
                }
            }
            if (!controller_.paused()) {
                return controller_.slice(stepper, elapsed);
            }
            wait_for_change();
        }
    }

private:
    // Paused: sleeps until an event comes, with no timeout unless something
    // on screen is due to change by itself (a message to clear, a button held
    // down, which repeats).
    void wait_for_change() {
        if (!controller_.idle()) {
            return;
        }
        if (ImGui::IsAnyItemActive()) {
            SDL_WaitEventTimeout(nullptr, 30);
            controller_.changed();
        } else if (!controller_.message().empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(message_until_ - Clock::now());
            SDL_WaitEventTimeout(nullptr, static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, 10'000)));
        } else {
            SDL_WaitEvent(nullptr);
        }
    }

    void handle_events() {
        if (sdl::destroyed_from_outside()) {
            issued_.push_back({explain::Command::end});
        }
        // Playing, most pictures nothing has come: SDL is asked only when
        // something waits (one poll(2), where SDL's own asking is a round of
        // Xlib calls), and twice a second for its own upkeep.
        if (!sdl::events_waiting() && ++quiet_pictures_ < QUIET_PICTURES) {
            return;
        }
        quiet_pictures_ = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // Whatever comes (input, a new size, an exposed window) may change
            // the picture: it is drawn anew, and once more as it settles.
            controller_.changed();
            settle_ = 1;
            if (event.type == SDL_WINDOWEVENT) {
                whole_ = true; // a new size, an exposed window: its surface may hold anything
                no_screen_alone_ = false;
            }
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                issued_.push_back({explain::Command::end});
            } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                on_key(event.key, event.type == SDL_KEYDOWN);
            }
        }
    }

    std::optional<explain::Command> command_for(const SDL_KeyboardEvent& key) const {
        const SDL_Scancode code = key.keysym.scancode == SDL_SCANCODE_KP_ENTER ? SDL_SCANCODE_RETURN
                                                                               : key.keysym.scancode;
        const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
        const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
        std::optional<explain::Command> found;
        for (const KeyCommand& k : key_commands_) {
            if (k.code == code && (!k.alt || alt) && (!k.shift || shift) && (!found || k.shift)) {
                found = k.command; // with Shift held, the key's Shift+ command over its plain one
            }
        }
        return found;
    }

    void on_key(const SDL_KeyboardEvent& key, bool pressed) {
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
        const std::optional<explain::Command> command = command_for(key);
        // The host's keys (Alt+Enter, F12) belong to the host, not to the PC, as
        // in the window; every other key reaches the effect too, which ignores
        // all but Space. A held key repeats its make code, as the keyboard's
        // typematic repeat does; a held step key steps again.
        if (command && explain::command_info(*command).host) {
            swallowed_[code] = true;
        } else {
            keys_.press(usage);
        }
        if (command && (!key.repeat || explain::command_info(*command).repeats)) {
            issued_.push_back({*command});
        }
    }

    void say(std::string message) {
        controller_.say(std::move(message));
        message_until_ = Clock::now() + std::chrono::seconds(8);
    }

    // The commands the host carries out.
    void host(explain::Command command, const run::Stepper& stepper) {
        switch (command) {
        case explain::Command::fullscreen: {
            const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            break;
        }
        case explain::Command::screenshot: screenshot(stepper); break;
        case explain::Command::export_csv:
        case explain::Command::export_json: export_events(stepper, command); break;
        case explain::Command::copy_link:
            SDL_SetClipboardText(controller_.link(stepper).c_str());
            say("link copied");
            break;
        default: break;
        }
    }

    // The picture on screen as it stands, the rows below the beam still the
    // last frame's: what the Screen panel shows.
    // The screen as a monitor shows it now, mid-frame as it may be: at 4:3,
    // sharp-scaled as the window shows it, as wide as the screen panel and at
    // least 640 x 480, two pixels across to each of the frame's.
    void screenshot(const run::Stepper& stepper) {
        const int width = std::max(pc::DISPLAYED_DOTS, static_cast<int>(pictures_.screen_size.x));
        const int height = (width * 3 + 2) / 4;
        try {
            const std::vector<uint32_t> picture = run::sharp_picture(stepper.machine().frame_in_progress(), width,
                                                                     height);
            say("saved " + files::where(files::save_screenshot(".", picture.data(), width, height)) + ", " +
                std::to_string(width) + "x" + std::to_string(height) + " at 4:3");
        } catch (const files::IoError& error) {
            say(std::string("could not save a screenshot: ") + error.what());
        }
    }

    // The events of the frame on screen and the one before, beside the screenshots.
    void export_events(const run::Stepper& stepper, explain::Command format) {
        try {
            const explain::Exported exported = controller_.export_of(stepper, format);
            files::PendingFile file(exported.name);
            file.write(exported.text.data(), exported.text.size());
            file.commit();
            say("wrote " + std::to_string(exported.operations) + " operations to " + exported.name);
        } catch (const files::IoError& error) {
            say(std::string("could not export: ") + error.what());
        }
    }

    void draw(const run::Stepper& stepper, const explain::Refresh& refresh) {
        if (!refresh.panels && draw_screen_alone(stepper)) {
            pace();
            return;
        }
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
        // Playing, the screen's picture is the window's own, as between the
        // panels' pictures: the same scaler every picture, and not drawn twice.
        const bool screen_by_host = !controller_.paused() && screen_alone_possible();
        View view{stepper, controller_, pictures_, issued_};
        view.screen_by_host = screen_by_host;
        draw_layout(view, ImVec2(static_cast<float>(width), static_cast<float>(height)));
        ImGui::Render();
        if (software_) {
            // Drawn into the window's surface, which holds the last picture:
            // only what changed is drawn again and handed to the display.
            if (!screen_by_host && screen_on_surface_) {
                forced_.push_back(screen_rect()); // the scaler's picture gives way to the texture's
                screen_on_surface_ = false;
            }
            const std::vector<SDL_Rect>& changed = draw_.render_changes(ImGui::GetDrawData(), whole_, forced_);
            whole_ = false;
            forced_.clear();
            SDL_RenderFlush(renderer_);
            if (screen_by_host) {
                const SDL_Rect place = screen_rect();
                for (const SDL_Rect& r : changed) {
                    if (SDL_HasIntersection(&r, &place)) {
                        scaler_.forget(); // drawn over: the whole screen again
                        break;
                    }
                }
                // The panels' changes go to the display with the screen's, in
                // one update: SDL waits for the X server after each.
                if (!draw_screen_alone(stepper, changed)) {
                    hand_over(changed);
                    controller_.changed(); // out of the window: the panel draws it next time
                    no_screen_alone_ = true;
                }
                pace();
                return;
            }
            hand_over(changed);
        } else {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
            draw_.render(ImGui::GetDrawData());
            SDL_RenderPresent(renderer_);
        }
        scaler_.forget(); // the screen's picture may be the texture's now
        pace();
    }

    // A picture as often as the effect makes frames; the emulated time follows the clock.
    void pace() {
        const auto spent = Clock::now() - last_;
        const auto frame = std::chrono::microseconds(static_cast<int64_t>(pc::TICKS_PER_FRAME / pc::TICKS_PER_US));
        if (spent < frame) {
            SDL_Delay(
                static_cast<Uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(frame - spent).count()));
        }
    }

    // Between the panels' pictures, the screen's picture alone, scaled by the
    // CPU straight into the window's surface where the software renderer draws,
    // and only the rectangles that changed handed to the display, as the window
    // does. Nothing is done (false) where that cannot be: a GPU's renderer, which
    // draws every picture whole, a surface of another pixel format, or the
    // beam drawn over the screen (slow motion).
    bool screen_alone_possible() const { return software_ && controller_.slow_down() <= 1 && !no_screen_alone_; }
    SDL_Rect screen_rect() const {
        return {static_cast<int>(pictures_.screen_pos.x), static_cast<int>(pictures_.screen_pos.y),
                static_cast<int>(pictures_.screen_size.x), static_cast<int>(pictures_.screen_size.y)};
    }

    void hand_over(const std::vector<SDL_Rect>& rects) {
        if (!rects.empty()) {
            SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
        }
    }

    // `also`: more of the window to hand to the display with the screen.
    bool draw_screen_alone(const run::Stepper& stepper, const std::vector<SDL_Rect>& also = {}) {
        if (!screen_alone_possible()) {
            return false;
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        const ImVec2 at = pictures_.screen_pos;
        const ImVec2 size = pictures_.screen_size;
        const run::Rect place{static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.x),
                              static_cast<int>(size.y)};
        if (!surface ||
            (surface->format->format != SDL_PIXELFORMAT_RGB888 &&
             surface->format->format != SDL_PIXELFORMAT_ARGB8888) ||
            place.w <= 0 || place.h <= 0 || place.x < 0 || place.y < 0 || place.x + place.w > surface->w ||
            place.y + place.h > surface->h) {
            return false;
        }
        if (!(place == place_)) {
            place_ = place;
            scaler_.resize(place.w, place.h);
        }
        const int pitch = surface->pitch / 4;
        uint32_t* out = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(place.y) * pitch + place.x;
        const std::vector<run::Rect>& damage = scaler_.scale(stepper.machine().frame_in_progress(), out, pitch);
        rects_.assign(also.begin(), also.end());
        for (const run::Rect& r : damage) {
            rects_.push_back({place.x + r.x, place.y + r.y, r.w, r.h});
        }
        hand_over(rects_);
        screen_on_surface_ = true;
        return true;
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    pc::Machine& machine_;
    ImGuiSdlRenderer draw_;
    Pictures pictures_;
    explain::Controller& controller_; // kept across replays
    std::vector<Issued> issued_;      // by keys and by the panels, taken after the picture
    run::HostKeyboard keys_;
    std::vector<KeyCommand> key_commands_;
    std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
    Clock::time_point last_ = Clock::now();
    Clock::time_point opened_ = Clock::now();
    bool first_ = true;
    int settle_ = 0;                          // pictures still to draw whole after input
    static constexpr int QUIET_PICTURES = 35; // pictures without looking at SDL's events while none come
    int quiet_pictures_ = 0;
    bool software_ = software(renderer_);
    run::SharpScaler scaler_; // the screen's picture between the panels' pictures
    run::Rect place_;         // where it goes in the window
    std::vector<SDL_Rect> rects_;
    bool whole_ = true;              // the next panels' picture draws the whole window
    std::vector<SDL_Rect> forced_;   // and these parts of it, whatever changed
    bool screen_on_surface_ = false; // the screen's place holds the scaler's picture
    bool no_screen_alone_ = false;   // the surface cannot take it: the panel draws the screen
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
    explain::Controller controller;
    std::optional<explain::Goal> replay;
    for (;;) {
        pc::Machine machine(options.timing);
        Inspector inspector(window, renderer, machine, controller);
        run::Stepper stepper(machine, run::Until::operations(1),
                             [&inspector](run::Stepper& s) { return inspector.stop(s); });
        if (replay) {
            // Straight to the frame where it can be, then on to the moment.
            controller.go_to(*replay);
            if (replay->moment.frame >= run::STEPPER_EARLIEST_FRAME) {
                run::take_shortcut_to_frame(stepper, replay->moment.frame);
            }
        }
        try {
            exit_code = stepper.run();
            break;
        } catch (const Replay& again) {
            replay = again.goal;
        }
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
