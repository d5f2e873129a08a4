// Frames into an X window through shared memory on a connection of our own.
//
// SDL's window surface uses the same MIT-SHM image, but after handing it over it
// waits for the X server to finish with it (XSync): a round trip, and the
// process put to sleep and woken once more, every frame, 70 times a second.
// Here the last rectangle of a frame asks the server for a completion event
// instead, and the next frame looks for it before writing into the image: 14 ms
// later it is always there. The connection is our own so that nothing else reads
// its events (SDL's event loop would take the completion and drop it).
#include "window/present.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace window {

struct ShmPresenter::X {
    Display* display = nullptr; // our own connection to the window's X server
    ::Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int completion = 0; // the event type of ShmCompletion on this connection
    XShmSegmentInfo segment{};
    XImage* image = nullptr; // over the segment; nullptr until the first frame
    int pending = 0;         // frames handed over whose completion has not come
};

namespace {

// XShmAttach fails only asynchronously, as an X error: over a network, or to a
// server in another container, the segment cannot be shared.
bool attach_failed = false;
int note_attach_error(Display*, XErrorEvent*) {
    attach_failed = true;
    return 0;
}

} // namespace

std::unique_ptr<ShmPresenter> ShmPresenter::create(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return nullptr; // Wayland, or another display: SDL's own surface then
    }
    auto x = std::make_unique<X>();
    x->display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (x->display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ShmPresenter> p(new ShmPresenter(window, std::move(x)));
    X& s = *p->x_;
    s.window = info.info.x11.window;
    XWindowAttributes attributes{};
    if (!XShmQueryExtension(s.display) || XGetWindowAttributes(s.display, s.window, &attributes) == 0) {
        return nullptr;
    }
    // The scaler writes 0x00RRGGBB words: the window's pixels must be those.
    const Visual* v = attributes.visual;
    if (attributes.depth != 24 || v->red_mask != 0xFF0000 || v->green_mask != 0x00FF00 || v->blue_mask != 0x0000FF) {
        return nullptr;
    }
    s.visual = attributes.visual;
    s.depth = attributes.depth;
    s.completion = XShmGetEventBase(s.display) + ShmCompletion;
    XGCValues values{};
    values.graphics_exposures = False;
    s.gc = XCreateGC(s.display, s.window, GCGraphicsExposures, &values);
    // A first image, small, to learn whether the server can share memory with us.
    if (!p->make_image(1, 1)) {
        return nullptr;
    }
    return p;
}

ShmPresenter::ShmPresenter(SDL_Window* window, std::unique_ptr<X> x) : window_(window), x_(std::move(x)) {}

ShmPresenter::~ShmPresenter() {
    if (x_->display == nullptr) {
        return;
    }
    free_image();
    if (x_->gc != nullptr) {
        XFreeGC(x_->display, x_->gc);
    }
    XCloseDisplay(x_->display);
}

bool ShmPresenter::make_image(int width, int height) {
    X& s = *x_;
    s.image = XShmCreateImage(s.display, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr, &s.segment,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (s.image == nullptr) {
        return false;
    }
    if (s.image->bits_per_pixel != 32 || s.image->byte_order != LSBFirst) {
        XDestroyImage(s.image);
        s.image = nullptr;
        return false;
    }
    s.segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(s.image->bytes_per_line) * static_cast<size_t>(height),
                             IPC_CREAT | 0600);
    if (s.segment.shmid < 0) {
        XDestroyImage(s.image);
        s.image = nullptr;
        return false;
    }
    s.segment.shmaddr = s.image->data = static_cast<char*>(shmat(s.segment.shmid, nullptr, 0));
    s.segment.readOnly = True; // the server only reads it
    bool attached = s.segment.shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
        prefault(s.segment.shmaddr, static_cast<size_t>(s.image->bytes_per_line) * static_cast<size_t>(height));
    }
    if (attached) {
        attach_failed = false;
        const XErrorHandler previous = XSetErrorHandler(note_attach_error);
        XShmAttach(s.display, &s.segment);
        XSync(s.display, False);
        XSetErrorHandler(previous);
        attached = !attach_failed;
        if (!attached) {
            shmdt(s.segment.shmaddr);
        }
    }
    // Marked for removal now, the segment goes once both sides let go of it, even
    // if this process is killed.
    shmctl(s.segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        s.image->data = nullptr;
        XDestroyImage(s.image);
        s.image = nullptr;
        return false;
    }
    return true;
}

void ShmPresenter::free_image() {
    X& s = *x_;
    if (s.image == nullptr) {
        return;
    }
    XShmDetach(s.display, &s.segment);
    XSync(s.display, False); // the server has let go of the segment, and no completion is owed
    s.pending = 0;
    shmdt(s.segment.shmaddr);
    s.image->data = nullptr;
    XDestroyImage(s.image);
    s.image = nullptr;
}

void ShmPresenter::finish() {
    X& s = *x_;
    if (s.pending == 0) {
        return;
    }
    // Usually the completion is there already. Otherwise wait for the server to
    // have done everything asked: a failed request (the window destroyed by
    // another client) sends no completion, so waiting for the event alone could
    // wait for ever.
    XEvent event;
    while (s.pending > 0 && XCheckTypedEvent(s.display, s.completion, &event)) {
        --s.pending;
    }
    if (s.pending > 0) {
        XSync(s.display, False);
        while (XCheckTypedEvent(s.display, s.completion, &event)) {
        }
        s.pending = 0;
    }
}

void ShmPresenter::present(const pc::Frame& frame) {
    updated_.clear();
    X& s = *x_;
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    const Rect shown = fit_4_3(width, height);
    if (shown.w <= 0 || shown.h <= 0) {
        return;
    }
    finish(); // the server has read the image: it can be written
    if (s.image == nullptr || s.image->width != width || s.image->height != height) {
        free_image();
        if (!make_image(width, height)) {
            return; // tried again next frame
        }
        redraw_ = true;
    }

    // make_image leaves an image whenever it succeeds; the analyser does not follow it there.
    const int pitch = s.image->bytes_per_line / 4; // NOLINT(clang-analyzer-core.NullDereference)
    auto* pixels = reinterpret_cast<uint32_t*>(s.image->data);
    const bool whole = redraw_ || !(shown == shown_);
    if (whole) {
        for (const SDL_Rect& bar : start_anew(shown, width, height)) {
            for (int y = bar.y; y < bar.y + bar.h; ++y) {
                std::memset(pixels + static_cast<ptrdiff_t>(y) * pitch + bar.x, 0,
                            static_cast<size_t>(bar.w) * sizeof(uint32_t));
            }
        }
    }
    const std::vector<Rect>& damage = scaler_.scale(frame, pixels + static_cast<ptrdiff_t>(shown.y) * pitch + shown.x,
                                                    pitch);
    redraw_ = false;

    hand_over(whole, damage, width, height);
    for (size_t i = 0; i < updated_.size(); ++i) {
        const SDL_Rect& r = updated_[i];
        const bool last = i + 1 == updated_.size();
        XShmPutImage(s.display, s.window, s.gc, s.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), last ? True : False);
    }
    if (!updated_.empty()) {
        ++s.pending;
        XFlush(s.display); // one write for the frame's requests; no waiting for the server
    }
}

} // namespace window
