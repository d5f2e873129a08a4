// Putting frames in the window: by the CPU into an X shared-memory image of our
// own or on the window's surface, or by the renderer through textures. Each
// hands the display only what changed since the frame before, and everything
// once after the window was exposed, resized, taken to or from full screen, or
// given a new surface.
#pragma once

#include <SDL.h>

#include <array>
#include <memory>
#include <vector>

#include "window/window.hpp"

namespace window {

// Fresh memory for a picture would come from the kernel a page at a time, one
// fault for each of the 768 pages of a 1024x768 picture as the first frame
// writes them; asked for at once it costs 0.8 ms less. A kernel older than 5.14
// refuses, and the first frame faults them in as before.
void prefault(void* pixels, size_t bytes);

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows frame. Nothing goes to the display when it is as the last one and
    // nothing asked for a redraw.
    virtual void present(const pc::Frame& frame) = 0;
    // The next present draws and hands over the whole window.
    void redraw_all() { redraw_ = true; }
    // What an event asks of the picture: a redraw where the display lost it
    // (the window exposed) or the window's size changed.
    virtual void on_event(const SDL_Event& event);
    virtual const pc::Frame* on_screen() const = 0; // the frame last shown, if any

protected:
    bool redraw_ = true;
};

// What the CPU's ways share: the sharp scaler, where in the window the picture
// sits, and the rectangles of the window handed to the display.
class CpuPresenter : public Presenter {
public:
    const pc::Frame* on_screen() const override { return scaler_.last(); }
    // The rectangles of the window the last present handed over, for tests and
    // benchmarks: none when nothing changed.
    const std::vector<SDL_Rect>& updated() const { return updated_; }

protected:
    // Before the picture is drawn anew at shown in a window of width x height:
    // the scaler will write every pixel of shown; returned are the bars beside
    // or above and below it, which the caller paints black.
    std::array<SDL_Rect, 4> start_anew(const Rect& shown, int width, int height);
    // What the scaler wrote, as rectangles of the window, into updated_: the
    // whole window after start_anew.
    void hand_over(bool whole, const std::vector<Rect>& damage, int width, int height);

    SharpScaler scaler_;
    Rect shown_;
    std::vector<SDL_Rect> updated_;
};

// Sharp scaling by the CPU straight into the window's surface (shared memory
// with the X server where it offers it), and only the rectangles that changed
// handed to the display.
class SurfacePresenter final : public CpuPresenter {
public:
    // Also tells SDL to give the window a plain surface from now on, not one
    // it draws through a renderer of its own (which on X11 would make the
    // window anew for OpenGL).
    explicit SurfacePresenter(SDL_Window* window);
    void present(const pc::Frame& frame) override;

private:
    struct SurfaceDeleter {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };

    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;                       // as last drawn; SDL replaces it when the window is resized
    std::unique_ptr<SDL_Surface, SurfaceDeleter> staging_; // for a window surface in another pixel format
};

// The same sharp scaling by the CPU into a shared-memory image of our own, handed
// to the X server on a connection of our own without waiting for it to finish
// (SDL's surface waits every frame). Only on X11, and only where the server can
// share memory with this process: create gives nothing otherwise.
class ShmPresenter final : public CpuPresenter {
public:
    static std::unique_ptr<ShmPresenter> create(SDL_Window* window);
    ~ShmPresenter() override;
    void present(const pc::Frame& frame) override;
    // Returns once the X server has done what the last present asked, for
    // tests that read the window back through another connection.
    void finish();

private:
    struct X; // the Xlib side, kept out of this header
    ShmPresenter(SDL_Window* window, std::unique_ptr<X> x);
    bool make_image(int width, int height);
    void free_image();

    SDL_Window* window_;
    std::unique_ptr<X> x_;
};

// The renderer's way, for a real GPU: the frame as a 320x200 texture of which
// only the changed rows are uploaded, prescaled by whole factors into a target
// texture and drawn from there linearly to its 4:3 place.
class TexturePresenter final : public Presenter {
public:
    // Textures on renderer, which must outlive this; nothing when it cannot
    // make them.
    static std::unique_ptr<TexturePresenter> create(SDL_Renderer* renderer);
    void present(const pc::Frame& frame) override;
    const pc::Frame* on_screen() const override { return shown_ ? shown_.get() : nullptr; }
    // Also: the renderer dropped its target textures, or its device.
    void on_event(const SDL_Event& event) override;
    // The rows of the frame texture the last present uploaded, for tests: none
    // when nothing changed.
    int rows_uploaded() const { return rows_uploaded_; }

private:
    struct TextureDeleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };
    using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

    explicit TexturePresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
    void upload(const pc::Frame& frame, bool whole);

    SDL_Renderer* renderer_;
    TexturePtr frame_texture_; // 320x200, streamed by changed rows
    TexturePtr prescaled_;     // the nearest-neighbour upscale, drawn linearly
    Prescale prescale_;
    int max_texture_size_ = 4096;
    bool targets_ = false; // the renderer can draw into textures
    std::unique_ptr<pc::Frame> shown_;
    RowSpans spans_{};
    int rows_uploaded_ = 0;
};

} // namespace window
