// Dear ImGui's draw lists on an SDL_Renderer, hardware or software. Debian's
// libimgui-dev ships the SDL2 platform back end compiled but only the header of
// the SDL_Renderer one, so the drawing side is here: one SDL_RenderGeometryRaw
// call per draw command, clipped to its rectangle.
#include "inspect/imgui_sdl.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
    // In the window's own channel order, alpha on top: a white glyph (most of
    // them) is then blended by SDL's vectorised copy of one 32-bit pixel format
    // onto the same one, where any other order goes pixel by pixel through a
    // generic blitter, some times slower. RGBA bytes in memory to ARGB8888.
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < argb.size(); ++i) {
        const unsigned char* p = pixels + i * 4;
        argb[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                  static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    for (SDL_Texture*& font : fonts_) {
        font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
        if (font) {
            SDL_UpdateTexture(font, nullptr, argb.data(), width * 4);
            SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(font, SDL_ScaleModeLinear);
        }
    }
    font_ = fonts_[0];
    io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
}

ImGuiSdlRenderer::~ImGuiSdlRenderer() {
    ImGui::GetIO().Fonts->SetTexID(nullptr);
    for (SDL_Texture* font : fonts_) {
        if (font) {
            SDL_DestroyTexture(font);
        }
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

namespace {

constexpr int TILE = 16; // pixels a side: a line of text is about one tile high

uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

uint64_t bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

uint64_t hash_rect(uint64_t h, const SDL_Rect& r) {
    return mix(mix(h, static_cast<uint32_t>(r.x) | static_cast<uint64_t>(static_cast<uint32_t>(r.y)) << 32),
               static_cast<uint32_t>(r.w) | static_cast<uint64_t>(static_cast<uint32_t>(r.h)) << 32);
}

// The pixels a float rectangle touches, within clip.
SDL_Rect touched(float x0, float y0, float x1, float y1, const SDL_Rect& clip) {
    const SDL_Rect r{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                     static_cast<int>(std::ceil(x1)) - static_cast<int>(std::floor(x0)),
                     static_cast<int>(std::ceil(y1)) - static_cast<int>(std::floor(y0))};
    SDL_Rect out{};
    return SDL_IntersectRect(&r, &clip, &out) ? out : SDL_Rect{};
}

} // namespace

// Dear ImGui draws nearly everything as upright rectangles of two triangles
// (each glyph, each fill, each picture): those go to SDL as copies and fills,
// which its software renderer does a row at a time, where a triangle is
// interpolated pixel by pixel, some ten times slower. What is not a rectangle
// (a rounded corner, a line, a circle) goes as triangles.
void ImGuiSdlRenderer::collect(const ImDrawData* data) {
    primitives_.clear();
    rebased_.clear();
    const ImVec2 origin = data->DisplayPos;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) {
                    cmd.UserCallback(list, &cmd);
                }
                continue;
            }
            const SDL_Rect clip = {
                static_cast<int>(cmd.ClipRect.x - origin.x), static_cast<int>(cmd.ClipRect.y - origin.y),
                static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) {
                continue;
            }
            SDL_Texture* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
            int texture_w = 0;
            int texture_h = 0;
            if (texture) {
                SDL_QueryTexture(texture, nullptr, nullptr, &texture_w, &texture_h);
            }
            const uint64_t seed = hash_rect(mix(0, reinterpret_cast<uintptr_t>(texture)), clip);
            const ImDrawVert* first = vertices + cmd.VtxOffset;
            const ImDrawIdx* idx = indices + cmd.IdxOffset;
            const int count = static_cast<int>(cmd.ElemCount);
            int run = 0; // indices from here on not yet drawn, all triangles
            const auto triangles = [&](int end) {
                if (end <= run) {
                    return;
                }
                uint64_t h = mix(seed, 3);
                int lo = idx[run];
                int hi = idx[run];
                float x0 = 1e9f;
                float y0 = 1e9f;
                float x1 = -1e9f;
                float y1 = -1e9f;
                for (int k = run; k < end; ++k) {
                    const ImDrawVert& v = first[idx[k]];
                    lo = std::min(lo, static_cast<int>(idx[k]));
                    hi = std::max(hi, static_cast<int>(idx[k]));
                    h = mix(mix(mix(h, bits(v.pos.x) | bits(v.pos.y) << 32), bits(v.uv.x) | bits(v.uv.y) << 32), v.col);
                    x0 = std::min(x0, v.pos.x - origin.x);
                    y0 = std::min(y0, v.pos.y - origin.y);
                    x1 = std::max(x1, v.pos.x - origin.x);
                    y1 = std::max(y1, v.pos.y - origin.y);
                }
                // Only the vertices these triangles use, and their indices
                // counted from the first of them: SDL checks every vertex it is
                // given, and a draw list's buffer holds all of the window's.
                const size_t rebased = rebased_.size();
                for (int k = run; k < end; ++k) {
                    rebased_.push_back(static_cast<ImDrawIdx>(idx[k] - lo));
                }
                Primitive p{Primitive::Kind::triangles,
                            texture,
                            clip,
                            {},
                            {},
                            {},
                            first + lo,
                            hi - lo + 1,
                            rebased,
                            end - run,
                            touched(x0 - 1, y0 - 1, x1 + 1, y1 + 1, clip),
                            h};
                primitives_.push_back(p);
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
                from.w = right - from.x;
                from.h = bottom - from.y;
                uint64_t h = mix(mix(seed, solid ? 1 : 2), bits(to.x) | bits(to.y) << 32);
                h = mix(mix(h, bits(to.w) | bits(to.h) << 32), tl.col);
                if (!solid) {
                    h = hash_rect(h, from);
                }
                Primitive p{
                    solid ? Primitive::Kind::fill : Primitive::Kind::copy, texture, clip, to, from, c, nullptr, 0, 0, 0,
                    touched(to.x, to.y, to.x + to.w, to.y + to.h, clip),   h};
                primitives_.push_back(p);
                i += 6;
                run = i;
            }
            triangles(count);
        }
    }
}

void ImGuiSdlRenderer::draw(const Primitive& p, const SDL_Rect& clip) {
    SDL_RenderSetClipRect(renderer_, &clip);
    const SDL_Color& c = p.colour;
    switch (p.kind) {
    case Primitive::Kind::fill:
        // The font's white texel, or no texture: the colour alone.
        SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer_, &p.to);
        break;
    case Primitive::Kind::copy: {
        // SDL's software renderer chooses a texture's blitter anew each time
        // its colour or alpha goes from plain to modulated or back, as text of
        // one colour after another's would make the font's do at every glyph:
        // each of the four ways has a copy of the font of its own.
        SDL_Texture* texture = p.texture;
        if (texture == font_) {
            texture = fonts_[((c.r & c.g & c.b) != 0xFF ? 1 : 0) | (c.a != 0xFF ? 2 : 0)];
        }
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        SDL_RenderCopyF(renderer_, texture, &p.from, &p.to);
        break;
    }
    case Primitive::Kind::triangles:
        SDL_RenderGeometryRaw(renderer_, p.texture, &p.vertices->pos.x, sizeof(ImDrawVert),
                              reinterpret_cast<const SDL_Color*>(&p.vertices->col), sizeof(ImDrawVert),
                              &p.vertices->uv.x, sizeof(ImDrawVert), p.vertex_count, rebased_.data() + p.first_index,
                              p.index_count, sizeof(ImDrawIdx));
        break;
    }
}

void ImGuiSdlRenderer::render(const ImDrawData* data) {
    collect(data);
    for (const Primitive& p : primitives_) {
        draw(p, p.clip);
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

// Which parts changed is found by tiles: each tile's hash folds in, in drawing
// order, every primitive that touches it, so a tile whose hash is the last
// picture's shows the same pixels (the pictures' textures aside: their own
// damage says when they changed). A picture shown by a texture is redrawn whole
// when any of it is, since a scaled copy clipped to a part of it may pick its
// texels a little differently from the whole copy.
const std::vector<SDL_Rect>& ImGuiSdlRenderer::render_changes(const ImDrawData* data, bool whole,
                                                              const std::vector<SDL_Rect>& forced) {
    collect(data);
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const int tx = (width + TILE - 1) / TILE;
    const int ty = (height + TILE - 1) / TILE;
    const auto tiles = static_cast<size_t>(tx) * ty;
    if (tx != tiles_x_ || ty != tiles_y_) {
        tiles_x_ = tx;
        tiles_y_ = ty;
        whole = true;
        tile_hashes_.assign(tiles, 0);
    }
    new_hashes_.assign(tiles, 0);
    dirty_.assign(tiles, 0);
    const auto each_tile = [&](const SDL_Rect& r, const auto& act) {
        if (r.w <= 0 || r.h <= 0) {
            return;
        }
        const int x0 = std::clamp(r.x / TILE, 0, tx - 1);
        const int x1 = std::clamp((r.x + r.w - 1) / TILE, 0, tx - 1);
        const int y0 = std::clamp(r.y / TILE, 0, ty - 1);
        const int y1 = std::clamp((r.y + r.h - 1) / TILE, 0, ty - 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                act(static_cast<size_t>(y) * tx + x);
            }
        }
    };
    for (const Primitive& p : primitives_) {
        each_tile(p.extent, [&](size_t t) { new_hashes_[t] = mix(new_hashes_[t], p.hash); });
    }
    size_t changed = 0;
    const auto mark = [&](size_t t) {
        changed += dirty_[t] == 0;
        dirty_[t] = 1;
    };
    for (size_t t = 0; t < tiles; ++t) {
        if (whole || new_hashes_[t] != tile_hashes_[t]) {
            mark(t);
        }
    }
    tile_hashes_.swap(new_hashes_);
    for (const SDL_Rect& r : forced) {
        each_tile(r, mark);
    }
    // A copy one texel to a pixel is exact however it is clipped; a scaled one
    // is a picture to draw in one piece.
    const auto unscaled = [](const Primitive& p) {
        return p.to.w == static_cast<float>(p.from.w) && p.to.h == static_cast<float>(p.from.h) &&
               p.to.x == std::floor(p.to.x) && p.to.y == std::floor(p.to.y);
    };
    const auto picture = [&](const Primitive& p) {
        return p.kind == Primitive::Kind::copy && p.texture != font_ && !unscaled(p);
    };
    for (const Primitive& p : primitives_) {
        if (p.kind != Primitive::Kind::copy || p.texture == font_) {
            continue;
        }
        const auto* damage = static_cast<const TextureDamage*>(SDL_GetTextureUserData(p.texture));
        if (!damage || !damage->any) {
            continue;
        }
        if (!unscaled(p)) {
            each_tile(p.extent, mark);
            continue;
        }
        // Where the texture's changed texels land.
        SDL_Rect texels{};
        if (SDL_IntersectRect(&damage->rect, &p.from, &texels)) {
            const SDL_Rect at{static_cast<int>(p.to.x) + texels.x - p.from.x,
                              static_cast<int>(p.to.y) + texels.y - p.from.y, texels.w, texels.h};
            SDL_Rect shown{};
            if (SDL_IntersectRect(&at, &p.extent, &shown)) {
                each_tile(shown, mark);
            }
        }
    }
    for (const Primitive& p : primitives_) {
        if (p.kind == Primitive::Kind::copy && p.texture != font_) {
            if (auto* damage = static_cast<TextureDamage*>(SDL_GetTextureUserData(p.texture))) {
                damage->any = false;
            }
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Primitive& p : primitives_) {
            if (!picture(p)) {
                continue;
            }
            bool touched_dirty = false;
            each_tile(p.extent, [&](size_t t) { touched_dirty = touched_dirty || dirty_[t]; });
            if (touched_dirty) {
                each_tile(p.extent, mark);
            }
        }
    }

    rects_.clear();
    if (whole || changed * 10 > tiles * 7) {
        // Most of it: one clear and one pass.
        rects_.push_back({0, 0, width, height});
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        for (const Primitive& p : primitives_) {
            draw(p, p.clip);
        }
        SDL_RenderSetClipRect(renderer_, nullptr);
        return rects_;
    }
    // The changed tiles as rectangles. Each picture lies in one (pictures that
    // overlap share one), drawn there in one piece; the rest are runs along
    // each row of tiles, joined with the run just above when it spans the
    // same columns.
    rect_of_tile_.assign(tiles, -1);
    std::vector<SDL_Rect>& boxes = picture_boxes_; // in tiles
    boxes.clear();
    for (const Primitive& p : primitives_) {
        if (!picture(p) || p.extent.w <= 0 || p.extent.h <= 0) {
            continue;
        }
        const int x0 = std::clamp(p.extent.x / TILE, 0, tx - 1);
        const int y0 = std::clamp(p.extent.y / TILE, 0, ty - 1);
        SDL_Rect box{x0, y0, std::clamp((p.extent.x + p.extent.w - 1) / TILE, 0, tx - 1) - x0 + 1,
                     std::clamp((p.extent.y + p.extent.h - 1) / TILE, 0, ty - 1) - y0 + 1};
        bool any = false;
        for (int y = box.y; y < box.y + box.h; ++y) {
            for (int x = box.x; x < box.x + box.w; ++x) {
                any = any || dirty_[static_cast<size_t>(y) * tx + x];
            }
        }
        if (!any) {
            continue;
        }
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t b = 0; b < boxes.size(); ++b) {
                if (SDL_HasIntersection(&boxes[b], &box)) {
                    SDL_UnionRect(&boxes[b], &box, &box);
                    boxes.erase(boxes.begin() + static_cast<ptrdiff_t>(b));
                    merged = true;
                    break;
                }
            }
        }
        boxes.push_back(box);
    }
    for (const SDL_Rect& box : boxes) {
        const int r = static_cast<int>(rects_.size());
        rects_.push_back({box.x * TILE, box.y * TILE, std::min((box.x + box.w) * TILE, width) - box.x * TILE,
                          std::min((box.y + box.h) * TILE, height) - box.y * TILE});
        for (int y = box.y; y < box.y + box.h; ++y) {
            for (int x = box.x; x < box.x + box.w; ++x) {
                rect_of_tile_[static_cast<size_t>(y) * tx + x] = r;
            }
        }
    }
    const size_t runs_from = rects_.size();
    const auto free_dirty = [&](int x, int y) {
        const size_t t = static_cast<size_t>(y) * tx + x;
        return dirty_[t] && rect_of_tile_[t] < 0;
    };
    for (int y = 0; y < ty; ++y) {
        for (int x = 0; x < tx;) {
            if (!free_dirty(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < tx && free_dirty(end, y)) {
                ++end;
            }
            const int above = y > 0 ? rect_of_tile_[static_cast<size_t>(y - 1) * tx + x] : -1;
            int r = -1;
            if (above >= static_cast<int>(runs_from)) {
                SDL_Rect& a = rects_[static_cast<size_t>(above)];
                if (a.x == x * TILE && a.w == std::min(end * TILE, width) - x * TILE && a.y + a.h == y * TILE) {
                    a.h = std::min((y + 1) * TILE, height) - a.y;
                    r = above;
                }
            }
            if (r < 0) {
                r = static_cast<int>(rects_.size());
                rects_.push_back({x * TILE, y * TILE, std::min(end * TILE, width) - x * TILE,
                                  std::min((y + 1) * TILE, height) - y * TILE});
            }
            for (int k = x; k < end; ++k) {
                rect_of_tile_[static_cast<size_t>(y) * tx + k] = r;
            }
            x = end;
        }
    }
    // Each rectangle's primitives, in drawing order.
    if (drawn_in_.size() < rects_.size()) {
        drawn_in_.resize(rects_.size());
    }
    for (size_t r = 0; r < rects_.size(); ++r) {
        drawn_in_[r].clear();
    }
    seen_in_.assign(rects_.size(), -1);
    for (size_t i = 0; i < primitives_.size(); ++i) {
        each_tile(primitives_[i].extent, [&](size_t t) {
            const int r = rect_of_tile_[t];
            if (r >= 0 && seen_in_[static_cast<size_t>(r)] != static_cast<int>(i)) {
                seen_in_[static_cast<size_t>(r)] = static_cast<int>(i);
                drawn_in_[static_cast<size_t>(r)].push_back(static_cast<int>(i));
            }
        });
    }
    for (size_t r = 0; r < rects_.size(); ++r) {
        const SDL_Rect& rect = rects_[r];
        SDL_RenderSetClipRect(renderer_, &rect);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer_, &rect);
        for (const int i : drawn_in_[r]) {
            const Primitive& p = primitives_[static_cast<size_t>(i)];
            SDL_Rect clip{};
            if (SDL_IntersectRect(&p.clip, &rect, &clip)) {
                draw(p, clip);
            }
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    return rects_;
}

} // namespace inspect
