// The layout drawn off screen: SDL's software renderer on a surface in memory,
// with an ImGui context of its own and no platform back end, so that no display
// is needed. The recorder writes these pictures.
#include <stdexcept>
#include <string>

#include <SDL.h>

#include "inspect/imgui_sdl.hpp"
#include "inspect/inspect.hpp"
#include "inspect/panels.hpp"

namespace inspect {

struct OffscreenLayout::State {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    ImGuiContext* context = nullptr;
    std::unique_ptr<ImGuiSdlRenderer> draw;
    std::unique_ptr<Pictures> pictures;
    explain::Controller controller;
    std::vector<Issued> issued; // a recording has no controls: nothing is taken
    std::vector<uint32_t> pixels;
    bool first = true;

    ~State() {
        pictures.reset();
        if (context) {
            ImGui::SetCurrentContext(context);
            draw.reset();
            ImGui::DestroyContext(context);
        }
        if (renderer) {
            SDL_DestroyRenderer(renderer);
        }
        if (surface) {
            SDL_FreeSurface(surface);
        }
    }
};

OffscreenLayout::OffscreenLayout() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.surface = SDL_CreateRGBSurfaceWithFormat(0, LAYOUT_WIDTH, LAYOUT_HEIGHT, 32, SDL_PIXELFORMAT_ARGB8888);
    s.renderer = s.surface ? SDL_CreateSoftwareRenderer(s.surface) : nullptr;
    if (!s.renderer) {
        throw std::runtime_error(std::string("drawing the inspector: ") + SDL_GetError());
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    s.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(s.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(LAYOUT_WIDTH, LAYOUT_HEIGHT);
    io.DeltaTime = 1.0f / 70;
    ImGui::StyleColorsDark();
    s.draw = std::make_unique<ImGuiSdlRenderer>(s.renderer);
    s.pictures = std::make_unique<Pictures>(s.renderer);
    s.pixels.resize(static_cast<size_t>(LAYOUT_WIDTH) * LAYOUT_HEIGHT);
    ImGui::SetCurrentContext(previous);
}

OffscreenLayout::~OffscreenLayout() = default;

int OffscreenLayout::width() const { return LAYOUT_WIDTH; }
int OffscreenLayout::height() const { return LAYOUT_HEIGHT; }

const std::vector<uint32_t>& OffscreenLayout::draw(const run::Stepper& stepper) {
    State& s = *state_;
    // A picture shows the machine stopped between two operations.
    if (!s.controller.paused()) {
        s.controller.obey(explain::Command::run_pause, stepper);
    }
    // At a frame's start its plot holds one operation: show the whole one before.
    s.controller.obey(explain::Command::previous_frame, stepper, stepper.frame().ops.size() <= 1 ? 1 : 0);
    // The tour's words for the part of the frame the picture stands in.
    s.controller.narrate(stepper);
    draw_with(stepper, s.controller, true, nullptr);
    s.controller.remember(stepper); // what the next picture calls changed
    return s.pixels;
}

const std::vector<uint32_t>& OffscreenLayout::draw(const run::Stepper& stepper, explain::Controller& controller,
                                                   explain::Texts* texts) {
    draw_with(stepper, controller, false, texts);
    return state_->pixels;
}

void OffscreenLayout::draw_with(const run::Stepper& stepper, explain::Controller& controller, bool recording,
                                explain::Texts* texts) {
    State& s = *state_;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s.context);
    // The first frame of a context lays out tables and windows; draw it twice so
    // that the first picture is already the settled one.
    for (int pass = s.first ? 2 : 1; pass > 0; --pass) {
        ImGui::NewFrame();
        draw_layout(View{stepper, controller, *s.pictures, s.issued, recording, texts},
                    ImVec2(LAYOUT_WIDTH, LAYOUT_HEIGHT));
        s.issued.clear();
        ImGui::Render();
    }
    s.first = false;
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    s.draw->render(ImGui::GetDrawData());
    SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s.pixels.data(), LAYOUT_WIDTH * 4);
    for (uint32_t& p : s.pixels) {
        p &= 0xFFFFFF;
    }
    ImGui::SetCurrentContext(previous);
}

} // namespace inspect
