// Dear ImGui's draw lists on an SDL_Renderer, hardware or software. Debian's
// libimgui-dev ships the SDL2 platform back end compiled but only the header of
// the SDL_Renderer one, so the drawing side is here: one SDL_RenderGeometryRaw
// call per draw command, clipped to its rectangle.
#include "inspect/imgui_sdl.hpp"

#include <cstring>

#include <SDL.h>

namespace inspect {

ImGuiSdlRenderer::ImGuiSdlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
    // The panels' backgrounds are a little translucent in Dear ImGui's styles,
    // over nothing but the black the picture starts from: blended, they cost a
    // software renderer a pass over every pixel of the window. The same colours
    // as they come out over black, opaque, cost a plain fill.
    ImVec4& background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    background = ImVec4(background.x * background.w, background.y * background.w, background.z * background.w, 1.0f);
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // RGBA bytes in memory: SDL's ABGR8888 on a little-endian machine, RGBA32 anywhere.
    font_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (font_) {
        SDL_UpdateTexture(font_, nullptr, pixels, width * 4);
        SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(font_, SDL_ScaleModeLinear);
    }
    io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
}

ImGuiSdlRenderer::~ImGuiSdlRenderer() {
    ImGui::GetIO().Fonts->SetTexID(nullptr);
    if (font_) {
        SDL_DestroyTexture(font_);
    }
}

namespace {

// Whether the six indices at idx draw one rectangle upright on the screen with
// an upright piece of texture and one colour, as Dear ImGui's PrimRect and
// PrimRectUV lay it out: corners top left, top right, bottom right, bottom left,
// triangles (0 1 2) and (0 2 3).
bool is_rectangle(const ImDrawVert* v, const ImDrawIdx* idx) {
    const ImDrawIdx a = idx[0];
    if (idx[1] != a + 1 || idx[2] != a + 2 || idx[3] != a || idx[4] != a + 2 || idx[5] != a + 3) {
        return false;
    }
    const ImDrawVert& tl = v[a];
    const ImDrawVert& tr = v[a + 1];
    const ImDrawVert& br = v[a + 2];
    const ImDrawVert& bl = v[a + 3];
    return tl.pos.y == tr.pos.y && tr.pos.x == br.pos.x && br.pos.y == bl.pos.y && bl.pos.x == tl.pos.x &&
           tl.uv.y == tr.uv.y && tr.uv.x == br.uv.x && br.uv.y == bl.uv.y && bl.uv.x == tl.uv.x && tl.col == tr.col &&
           tl.col == br.col && tl.col == bl.col && tl.pos.x < br.pos.x && tl.pos.y < br.pos.y;
}

// A texel edge: uv times the texture's size is a whole number.
bool on_texels(float uv, int size, int& texel) {
    const float at = uv * static_cast<float>(size);
    texel = static_cast<int>(at + 0.5f);
    return at - static_cast<float>(texel) < 1e-3f && static_cast<float>(texel) - at < 1e-3f;
}

} // namespace

// Dear ImGui draws nearly everything as upright rectangles of two triangles
// (each glyph, each fill, each picture): those go to SDL as copies and fills,
// which its software renderer does a row at a time, where a triangle is
// interpolated pixel by pixel, some ten times slower. What is not a rectangle
// (a rounded corner, a line, a circle) goes as triangles.
void ImGuiSdlRenderer::render(const ImDrawData* data) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    const ImVec2 origin = data->DisplayPos;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                cmd.UserCallback(list, &cmd);
                continue;
            }
            const SDL_Rect clip = {
                static_cast<int>(cmd.ClipRect.x - origin.x), static_cast<int>(cmd.ClipRect.y - origin.y),
                static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) {
                continue;
            }
            SDL_RenderSetClipRect(renderer_, &clip);
            SDL_Texture* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
            int texture_w = 0;
            int texture_h = 0;
            if (texture) {
                SDL_QueryTexture(texture, nullptr, nullptr, &texture_w, &texture_h);
            }
            const ImDrawVert* first = vertices + cmd.VtxOffset;
            const int vertex_count = list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
            const ImDrawIdx* idx = indices + cmd.IdxOffset;
            const int count = static_cast<int>(cmd.ElemCount);
            int run = 0; // indices from here on not yet drawn, all triangles
            const auto triangles = [&](int end) {
                if (end > run) {
                    SDL_RenderGeometryRaw(renderer_, texture, &first->pos.x, sizeof(ImDrawVert),
                                          reinterpret_cast<const SDL_Color*>(&first->col), sizeof(ImDrawVert),
                                          &first->uv.x, sizeof(ImDrawVert), vertex_count, idx + run, end - run,
                                          sizeof(ImDrawIdx));
                }
            };
            for (int i = 0; i + 6 <= count;) {
                if (!is_rectangle(first, idx + i)) {
                    i += 3;
                    continue;
                }
                const ImDrawVert& tl = first[idx[i]];
                const ImDrawVert& br = first[idx[i + 2]];
                const SDL_FRect to{tl.pos.x - origin.x, tl.pos.y - origin.y, br.pos.x - tl.pos.x, br.pos.y - tl.pos.y};
                SDL_Color c; // ImU32 is R, G, B, A in memory order, as SDL_Color
                static_assert(sizeof c == sizeof tl.col);
                std::memcpy(&c, &tl.col, sizeof c);
                SDL_Rect from{};
                int right = 0;
                int bottom = 0;
                const bool solid = tl.uv.x == br.uv.x && tl.uv.y == br.uv.y;
                if (!solid && (!texture || !on_texels(tl.uv.x, texture_w, from.x) ||
                               !on_texels(tl.uv.y, texture_h, from.y) || !on_texels(br.uv.x, texture_w, right) ||
                               !on_texels(br.uv.y, texture_h, bottom) || right <= from.x || bottom <= from.y)) {
                    i += 6; // between texels (a zoomed picture): as triangles
                    continue;
                }
                triangles(i);
                if (solid) {
                    // The font's white texel, or no texture: the colour alone.
                    SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
                    SDL_RenderFillRectF(renderer_, &to);
                } else {
                    from.w = right - from.x;
                    from.h = bottom - from.y;
                    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
                    SDL_SetTextureAlphaMod(texture, c.a);
                    SDL_RenderCopyF(renderer_, texture, &from, &to);
                }
                i += 6;
                run = i;
            }
            triangles(count);
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

} // namespace inspect
