// The emulated frames at the recording's size.
#include "record/picture.hpp"

namespace record {

PictureMaker::PictureMaker(int width, int height) : width_(width), height_(height) {
    if (scaled()) {
        shown_ = run::fit_4_3(width, height);
        scaler_.resize(shown_.w, shown_.h);
        canvas_.assign(static_cast<size_t>(width) * height, 0);
    }
}

const uint32_t* PictureMaker::draw(const pc::Frame& frame) {
    if (!scaled())
        return frame.pixels.data();
    // The scaler redraws only the rows that changed: the canvas keeps the
    // picture before.
    scaler_.scale(frame, &canvas_[static_cast<size_t>(shown_.y) * width_ + shown_.x], width_);
    return canvas_.data();
}

SharedPicture PictureMaker::make(const pc::Frame& frame) {
    auto picture = std::make_shared<Picture>();
    picture->number = frame.number;
    picture->width = width_;
    picture->height = height_;
    const uint32_t* pixels = draw(frame);
    picture->pixels.assign(pixels, pixels + static_cast<size_t>(width_) * height_);
    return picture;
}

} // namespace record
