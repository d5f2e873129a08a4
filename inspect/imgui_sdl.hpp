// Dear ImGui drawn by an SDL_Renderer (imgui_sdl.cpp).
#pragma once

#include <imgui.h>

struct SDL_Renderer;
struct SDL_Texture;

namespace inspect {

// Needs a current ImGui context; makes the font texture for it on renderer.
class ImGuiSdlRenderer {
public:
    explicit ImGuiSdlRenderer(SDL_Renderer* renderer);
    ~ImGuiSdlRenderer();
    ImGuiSdlRenderer(const ImGuiSdlRenderer&) = delete;
    ImGuiSdlRenderer& operator=(const ImGuiSdlRenderer&) = delete;

    void render(const ImDrawData* data);

private:
    SDL_Renderer* renderer_;
    SDL_Texture* font_ = nullptr;
};

} // namespace inspect
