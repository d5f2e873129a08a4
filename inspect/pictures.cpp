// The pictures the panels show: display memory through the palette or plane by
// plane, and the plot of bus operations at their beam positions.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "explain/pictures.hpp"
#include "inspect/panels.hpp"

namespace inspect {

Picture::Picture(SDL_Renderer* renderer, int width, int height)
    // With no alpha, the format of a window on a 24-bit X display: a picture
    // shown scaled is then stretched row by row from one format to the same,
    // where from ARGB8888 SDL converts it pixel by pixel.
    : texture_(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height)),
      width_(width), height_(height) {
    if (texture_) {
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest); // pixels stay square-edged when zoomed
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        SDL_SetTextureUserData(texture_, &damage_);
    }
}

Picture::~Picture() {
    if (texture_) {
        SDL_DestroyTexture(texture_);
    }
}

void Picture::update(const uint32_t* pixels) {
    if (!texture_) {
        return;
    }
    const auto size = static_cast<size_t>(width_) * height_;
    SDL_Rect changed{0, 0, width_, height_};
    if (last_.size() == size) {
        // The rows that differ, and across them the columns that do.
        int top = 0;
        const auto row = [&](int y) { return static_cast<size_t>(y) * width_; };
        const auto same_row = [&](int y) {
            return std::equal(pixels + row(y), pixels + row(y) + width_,
                              last_.begin() + static_cast<ptrdiff_t>(row(y)));
        };
        while (top < height_ && same_row(top)) {
            ++top;
        }
        if (top == height_) {
            return; // nothing new
        }
        int bottom = height_;
        while (same_row(bottom - 1)) {
            --bottom;
        }
        int left = width_;
        int right = 0;
        for (int y = top; y < bottom; ++y) {
            const uint32_t* now = pixels + row(y);
            const uint32_t* was = last_.data() + row(y);
            int x = 0;
            while (x < left && now[x] == was[x]) {
                ++x;
            }
            left = std::min(left, x);
            x = width_;
            while (x > right && now[x - 1] == was[x - 1]) {
                --x;
            }
            right = std::max(right, x);
        }
        changed = {left, top, std::max(right - left, 1), bottom - top};
    } else {
        last_.resize(size);
    }
    for (int y = changed.y; y < changed.y + changed.h; ++y) {
        const size_t at = static_cast<size_t>(y) * width_ + changed.x;
        std::copy(pixels + at, pixels + at + changed.w, last_.begin() + static_cast<ptrdiff_t>(at));
    }
    SDL_UpdateTexture(texture_, &changed, pixels + static_cast<size_t>(changed.y) * width_ + changed.x, width_ * 4);
    damage_.add(changed);
    filled_ = true;
}

void Picture::update(const uint32_t* pixels, const std::vector<run::Rect>& rects) {
    if (texture_) {
        last_.clear(); // a whole fill after this one compares with nothing
        for (const run::Rect& r : rects) {
            const SDL_Rect area{r.x, r.y, r.w, r.h};
            SDL_UpdateTexture(texture_, &area, pixels + static_cast<size_t>(r.y) * width_ + r.x, width_ * 4);
            damage_.add(area);
        }
        filled_ = filled_ || !rects.empty();
    }
}

void Picture::update_rows(const uint32_t* pixels, int first, int end) {
    if (!texture_) {
        return;
    }
    if (!filled_) {
        first = 0;
        end = height_;
    }
    first = std::max(first, 0);
    end = std::min(end, height_);
    if (first >= end) {
        return;
    }
    last_.clear(); // a whole fill after this one compares with nothing
    const SDL_Rect area{0, first, width_, end - first};
    SDL_UpdateTexture(texture_, &area, pixels + static_cast<size_t>(first) * width_, width_ * 4);
    damage_.add(area);
    filled_ = true;
}

void ScreenPicture::update(const pc::Frame& frame, int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    if (!picture_ || picture_->width() != width || picture_->height() != height) {
        picture_ = std::make_unique<Picture>(renderer_, width, height);
        pixels_.assign(static_cast<size_t>(width) * height, 0);
        scaler_.resize(width, height);
    }
    picture_->update(pixels_.data(), scaler_.scale(frame, pixels_.data(), width));
}

ImTextureID Picture::id() const { return static_cast<ImTextureID>(texture_); }

Pictures::Pictures(SDL_Renderer* renderer)
    : screen(renderer), shown(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT),
      drawn(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT), pattern(renderer, 72, 2),
      events(renderer, explain::PLOT_WIDTH, explain::PLOT_HEIGHT),
      whatif_real(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT), whatif(renderer, pc::FRAME_WIDTH, pc::FRAME_HEIGHT),
      sine(renderer, explain::SINE_WIDTH, explain::SINE_HEIGHT) {}

namespace {

constexpr uint32_t OPAQUE = 0xFF000000; // SDL's ARGB8888, alpha on top

} // namespace

void update_plot(const run::Stepper& stepper, const explain::Controller& controller, Picture& picture) {
    explain::PlotPicture::Rows rows;
    const std::vector<uint32_t>& kept = controller.kept_plot(stepper, &rows);
    picture.update_rows(kept.data(), rows.first, rows.end);
}

void plot_picture(const run::Stepper& stepper, const explain::Controller& controller, uint32_t* out) {
    controller.plot_picture(stepper, out);
    for (int i = 0; i < explain::PLOT_WIDTH * explain::PLOT_HEIGHT; ++i) {
        out[i] |= OPAQUE;
    }
}

void sine_picture(const run::Stepper& stepper, const explain::SineView& view, uint32_t* out) {
    explain::sine_picture(stepper, view, out);
    for (int i = 0; i < explain::SINE_WIDTH * explain::SINE_HEIGHT; ++i) {
        out[i] |= OPAQUE;
    }
}

} // namespace inspect
