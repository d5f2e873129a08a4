// Frames into the window, handing the display only what changed: on the CPU the
// scaler's rectangles of damage, on the renderer the changed rows of the frame.
#include "window/present.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace window {

void prefault(void* pixels, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(pixels);
    const uintptr_t first = begin & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), begin + bytes - first, MADV_POPULATE_WRITE);
}

void Presenter::on_event(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) {
        return;
    }
    switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:      // the display lost what was there
    case SDL_WINDOWEVENT_SIZE_CHANGED: // and full screen on or off
    case SDL_WINDOWEVENT_RESTORED: redraw_all(); break;
    default: break;
    }
}

std::array<SDL_Rect, 4> CpuPresenter::start_anew(const Rect& shown, int width, int height) {
    if (shown == shown_) {
        scaler_.forget();
    } else {
        scaler_.resize(shown.w, shown.h);
    }
    shown_ = shown;
    return {{
        {0, 0, width, shown.y},                                           // above
        {0, shown.y + shown.h, width, height - shown.y - shown.h},        // below
        {0, shown.y, shown.x, shown.h},                                   // left
        {shown.x + shown.w, shown.y, width - shown.x - shown.w, shown.h}, // right
    }};
}

void CpuPresenter::hand_over(bool whole, const std::vector<Rect>& damage, int width, int height) {
    updated_.clear();
    if (whole) {
        updated_.push_back({0, 0, width, height});
        return;
    }
    for (const Rect& r : damage) {
        updated_.push_back({shown_.x + r.x, shown_.y + r.y, r.w, r.h});
    }
}

SurfacePresenter::SurfacePresenter(SDL_Window* window) : window_(window) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

void SurfacePresenter::present(const pc::Frame& frame) {
    updated_.clear();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    const Rect shown = fit_4_3(surface->w, surface->h);
    if (shown.w <= 0 || shown.h <= 0) {
        return;
    }
    // A surface SDL made anew after a resize can sit at the old one's address,
    // so the size-change event (redraw_) is what says so, the pointer a backstop.
    const bool whole = redraw_ || surface != surface_ || !(shown == shown_);
    if (whole) {
        const auto bars = start_anew(shown, surface->w, surface->h);
        SDL_FillRects(surface, bars.data(), static_cast<int>(bars.size()), SDL_MapRGB(surface->format, 0, 0, 0));
        surface_ = surface;
        staging_.reset();
    }

    const Uint32 format = surface->format->format;
    const std::vector<Rect>* damage = nullptr;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
        if (SDL_LockSurface(surface) != 0) {
            redraw_ = true;
            return;
        }
        auto* pixels = static_cast<uint32_t*>(surface->pixels);
        const int pitch = surface->pitch / 4;
        damage = &scaler_.scale(frame, pixels + static_cast<ptrdiff_t>(shown.y) * pitch + shown.x, pitch);
        SDL_UnlockSurface(surface);
    } else {
        if (!staging_) {
            staging_.reset(SDL_CreateRGBSurfaceWithFormat(0, shown.w, shown.h, 32, SDL_PIXELFORMAT_RGB888));
            if (!staging_) {
                redraw_ = true;
                return;
            }
        }
        damage = &scaler_.scale(frame, static_cast<uint32_t*>(staging_->pixels), staging_->pitch / 4);
        for (const Rect& r : *damage) {
            SDL_Rect from{r.x, r.y, r.w, r.h};
            SDL_Rect to{shown.x + r.x, shown.y + r.y, r.w, r.h};
            SDL_BlitSurface(staging_.get(), &from, surface, &to);
        }
    }
    redraw_ = false;

    hand_over(whole, *damage, surface->w, surface->h);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (!updated_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, updated_.data(), static_cast<int>(updated_.size()));
    }
}

std::unique_ptr<TexturePresenter> TexturePresenter::create(SDL_Renderer* renderer) {
    std::unique_ptr<TexturePresenter> p(new TexturePresenter(renderer));
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        p->targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        if (info.max_texture_width > 0 && info.max_texture_height > 0) {
            p->max_texture_size_ = std::min(info.max_texture_width, info.max_texture_height);
        }
    }
    p->frame_texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                              pc::FRAME_WIDTH, pc::FRAME_HEIGHT));
    if (!p->frame_texture_) {
        return nullptr;
    }
    SDL_SetTextureScaleMode(p->frame_texture_.get(), SDL_ScaleModeNearest);
    // Black until the first frame is due.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return p;
}

void TexturePresenter::on_event(const SDL_Event& event) {
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        prescaled_.reset();
        redraw_all(); // a lost device lost the frame texture's contents too
    }
    Presenter::on_event(event);
}

// Each run of changed rows in one upload.
void TexturePresenter::upload(const pc::Frame& frame, bool whole) {
    rows_uploaded_ = 0;
    for (int y = 0; y < pc::FRAME_HEIGHT;) {
        if (!whole && spans_[static_cast<size_t>(y)].empty()) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < pc::FRAME_HEIGHT && (whole || !spans_[static_cast<size_t>(end)].empty())) {
            ++end;
        }
        const SDL_Rect rows{0, y, pc::FRAME_WIDTH, end - y};
        SDL_UpdateTexture(frame_texture_.get(), &rows, &frame.pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH],
                          pc::FRAME_WIDTH * sizeof(uint32_t));
        rows_uploaded_ += end - y;
        y = end;
    }
}

void TexturePresenter::present(const pc::Frame& frame) {
    const bool whole = redraw_ || !shown_;
    if (!whole && !changed_spans(*shown_, frame, spans_)) {
        rows_uploaded_ = 0;
        return; // the display keeps showing what it shows
    }
    SDL_Renderer* r = renderer_;
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(r, &width, &height) != 0) {
        return;
    }
    const Rect shown = fit_4_3(width, height);
    const SDL_Rect target{shown.x, shown.y, shown.w, shown.h};
    upload(frame, whole);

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
    if (!shown_) {
        shown_ = std::make_unique<pc::Frame>();
    }
    *shown_ = frame;
    redraw_ = false;
}

} // namespace window
