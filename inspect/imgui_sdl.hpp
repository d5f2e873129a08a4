// Dear ImGui drawn by an SDL_Renderer (imgui_sdl.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <SDL_rect.h>
#include <imgui.h>

struct SDL_Renderer;
struct SDL_Texture;

namespace inspect {

// What of a texture changed since a picture last showed it: kept by whoever
// fills the texture, and found by the renderer through the texture's user data
// (SDL_SetTextureUserData), so that any picture a panel shows is redrawn where
// it changed and nowhere else.
struct TextureDamage {
    SDL_Rect rect{};
    bool any = false;
    void add(const SDL_Rect& r) {
        if (any) {
            SDL_UnionRect(&rect, &r, &rect);
        } else {
            rect = r;
            any = true;
        }
    }
};

// Needs a current ImGui context; makes the font texture for it on renderer.
class ImGuiSdlRenderer {
public:
    explicit ImGuiSdlRenderer(SDL_Renderer* renderer);
    ~ImGuiSdlRenderer();
    ImGuiSdlRenderer(const ImGuiSdlRenderer&) = delete;
    ImGuiSdlRenderer& operator=(const ImGuiSdlRenderer&) = delete;

    // The whole picture, over whatever the target held.
    void render(const ImDrawData* data);

    // Only what differs from the picture this renderer drew last, on a target
    // that still holds that picture (a window's surface): each rectangle that
    // changed is cleared to black and drawn again. Returns those rectangles,
    // the whole target when `whole` (the first picture, a new size, an exposed
    // window, a target written by someone else) or when most of it changed.
    // `forced` rectangles count as changed whatever the lists say.
    const std::vector<SDL_Rect>& render_changes(const ImDrawData* data, bool whole,
                                                const std::vector<SDL_Rect>& forced);

private:
    // One thing to draw: a fill, a copy of a piece of a texture, or a run of
    // triangles; its extent on the target and a hash of all that it draws.
    struct Primitive {
        enum class Kind : uint8_t { fill, copy, triangles } kind;
        SDL_Texture* texture;
        SDL_Rect clip;
        SDL_FRect to;               // fill, copy
        SDL_Rect from;              // copy
        SDL_Color colour;           // fill, copy
        const ImDrawVert* vertices; // triangles: the first vertex they use
        int vertex_count;
        size_t first_index; // in rebased_
        int index_count;
        SDL_Rect extent; // on the target, within the clip
        uint64_t hash;
    };
    void collect(const ImDrawData* data);
    void draw(const Primitive& p, const SDL_Rect& clip);

    SDL_Renderer* renderer_;
    SDL_Texture* font_ = nullptr; // Dear ImGui's name for the font: fonts_[0]
    // The font for glyphs drawn plain, with a colour, with an alpha, with both.
    std::array<SDL_Texture*, 4> fonts_{};
    std::vector<Primitive> primitives_;
    std::vector<ImDrawIdx> rebased_; // the triangles' indices, from the first vertex each uses
    // The target in tiles, each with a hash of what the last picture drew over it.
    int tiles_x_ = 0;
    int tiles_y_ = 0;
    std::vector<uint64_t> tile_hashes_;
    std::vector<uint64_t> new_hashes_;
    std::vector<uint8_t> dirty_;
    std::vector<int> rect_of_tile_;
    std::vector<SDL_Rect> rects_;
    std::vector<SDL_Rect> picture_boxes_;
    std::vector<std::vector<int>> drawn_in_; // each rectangle's primitives, in order
    std::vector<int> seen_in_;               // the last primitive added to each rectangle
};

} // namespace inspect
