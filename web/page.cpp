// The web page's module: the effect on an emulated PC, paced against the
// browser's animation frames, each frame shown handed to the page's canvas.
//
// The effect's loop never returns; it ends by DOS terminate, which the emulated
// PC throws as pc::ProcessExit. So a run is one long call, and ASYNCIFY lets the
// frame hook suspend it, hand the thread back to the browser until its next
// animation frame, and carry on from there. page.js moves pixels, keys and state
// between the page and the functions exported at the bottom of this file.
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pc/machine.hpp"
#include "run/pacing.hpp"
#include "run/host_keyboard.hpp"
#include "run/session.hpp"
#include "web/sharp_scaler.hpp"

namespace {

// ---- The page's side (page.js) ----------------------------------------------------

// Suspends the run until the browser's next animation frame, which does not come
// while the tab is hidden; returns that frame's time, in ms since navigation.
EM_ASYNC_JS(double, next_animation_frame, (), {
    return await new Promise(resolve => requestAnimationFrame(resolve));
});

// Suspends the run until the browser has handled what is waiting (keys, a
// resize), without waiting for a display refresh.
EM_ASYNC_JS(void, yield_to_browser, (), {
    await new Promise(resolve => setTimeout(resolve, 0));
});

// Suspends the run until the page calls Module.release(): the run is held on
// the frame=N picture until the user ends it.
EM_ASYNC_JS(void, wait_for_release, (), {
    await new Promise(resolve => { Module.release = resolve; });
});

// Puts rows [first, end) of the 320 x 200 RGBA frame at `frame` on canvas#screen,
// and rows [view_first, view_end) of the scaled picture at `view` (RGBA,
// view_width x view_height) on the canvas shown.
EM_JS(void, show_frame, (const uint32_t* frame, int first, int end, const uint32_t* view, int view_width,
                         int view_height, int view_first, int view_end, double frame_number), {
    Module.showFrame(frame, first, end, view, view_width, view_height, view_first, view_end, frame_number);
});

EM_JS(void, show_state, (const char* state), { Module.showState(UTF8ToString(state)); });

// ---- Options ------------------------------------------------------------------------

// The page's URL parameters, the Linux program's options as far as they apply.
struct PageOptions {
    pc::Timing timing = pc::Timing::isa8;
    bool sync_display = false; // one emulated frame per display refresh
    uint64_t stop_frame = 0;   // frame=N: go straight to frame N and stay there; 0: run on
};

constexpr uint64_t MAX_STOP_FRAME = 1'000'000; // 3 h 58 min of display time, as tubes_set_option says

PageOptions options;

// Whether `value` is a whole number from 1 to MAX_STOP_FRAME, as frame=N takes.
bool parse_frame(std::string_view value, uint64_t& frame) {
    if (value.empty() || value.size() > 7) {
        return false;
    }
    frame = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
        frame = frame * 10 + static_cast<uint64_t>(c - '0');
    }
    return frame >= 1 && frame <= MAX_STOP_FRAME;
}

// ---- The run --------------------------------------------------------------------------

double ms_since_navigation() { return emscripten_get_now(); }

run::WallTime wall_time(double ms) {
    return run::WallTime{std::chrono::duration_cast<run::WallDuration>(std::chrono::duration<double, std::milli>(ms))};
}

// What the canvases hold: the frame last taken, RGBA in memory as the canvas
// takes it, the rows that changed since they were last drawn, and the picture
// scaled to the size shown.
class Picture {
public:
    void take(const pc::Frame& frame) {
        for (int row = 0; row < pc::FRAME_HEIGHT; ++row) {
            bool changed = false;
            for (int x = 0; x < pc::FRAME_WIDTH; ++x) {
                const uint32_t rgb = frame.pixels[row * pc::FRAME_WIDTH + x];
                const uint32_t rgba = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
                uint32_t& pixel = rgba_[row * pc::FRAME_WIDTH + x];
                changed |= pixel != rgba;
                pixel = rgba;
            }
            if (changed || taken_ == 0) {
                first_changed_ = std::min(first_changed_, row);
                end_changed_ = std::max(end_changed_, row + 1);
            }
        }
        taken_ = frame.number;
    }

    // Draws what changed since the last draw; nothing when no new frame was taken.
    void draw() {
        if (taken_ == drawn_) {
            return;
        }
        show(first_changed_, end_changed_);
        drawn_ = taken_;
        first_changed_ = pc::FRAME_HEIGHT;
        end_changed_ = 0;
    }

    // The canvas shown is now width x height device pixels: all of it anew.
    void resize(int width, int height) {
        scaler_.resize(width, height);
        if (drawn_ != 0) {
            show(0, 0); // the scaler redraws every row after a resize
        }
    }

    // A new run starts from a blank picture.
    void restart() {
        taken_ = drawn_ = 0;
        first_changed_ = pc::FRAME_HEIGHT;
        end_changed_ = 0;
    }

private:
    void show(int first, int end) {
        int view_first = 0;
        int view_end = 0;
        scaler_.scale(rgba_.data(), first, end, &view_first, &view_end);
        show_frame(rgba_.data(), first, end, scaler_.pixels(), scaler_.width(), scaler_.height(), view_first,
                   view_end, static_cast<double>(taken_));
    }

    std::array<uint32_t, pc::FRAME_WIDTH * pc::FRAME_HEIGHT> rgba_{};
    int first_changed_ = pc::FRAME_HEIGHT;
    int end_changed_ = 0;
    uint64_t taken_ = 0; // frame numbers; 0: none
    uint64_t drawn_ = 0;
    web::SharpScaler scaler_;
};

Picture picture;

// The browser is the clock: the time of the animation frame being prepared, and
// sleeping is waiting for later animation frames. Just before it gives the
// thread back, the page draws the newest frame shown since the last draw, so the
// canvas changes at most once per display refresh, and not at all on a refresh
// that brings no new frame (a 120 or 144 Hz display).
class Page {
public:
    Page() : pacer_(run::Clock{[this] { return wall_time(display_ms_); }, [this](run::WallTime t) { sleep_until(t); }}) {}

    int run() {
        machine_.set_frame_hook([this](const pc::Frame& frame) { on_frame(frame); });
        show_state("running");
        // Frame 1 is shown at once: the browser's clock is the time now until
        // the first animation frame comes.
        display_ms_ = ms_since_navigation();
        slice_start_ms_ = display_ms_;
        return run::run_to_exit(machine_);
    }

    void key(run::Key key, bool pressed) {
        if (held_) {
            if (key == run::Key::space && pressed) {
                end();
            }
            return;
        }
        // A held key repeats its make code, as the keyboard's typematic repeat does.
        if (pressed) {
            keys_.press(key);
        } else {
            keys_.release(key);
        }
    }

    // As closing the Linux program's window does: Space for the effect, so that it
    // leaves through its own exit.
    void end() {
        if (keys_.end_requested()) {
            return;
        }
        keys_.request_end();
        if (held_) {
            held_ = false;
            EM_ASM(Module.release());
        }
    }

    // The tab was hidden and is shown again: go on from now, with no burst of
    // frames to catch up.
    void resume() { pacer_.restart(); }

    bool held() const { return held_; }

private:
    void on_frame(const pc::Frame& frame) {
        if (options.stop_frame != 0) {
            go_to_stop_frame(frame);
            return;
        }
        bool show = true;
        if (!options.sync_display) {
            show = pacer_.wait_for(machine_.now());
        }
        keys_.deliver(frame.number);
        if (show && !keys_.end_requested()) {
            picture.take(frame);
        }
        if (options.sync_display) {
            picture.draw();
            display_ms_ = next_animation_frame();
        }
    }

    // frame=N: frames before N are emulated as fast as the browser lets us, in
    // slices between which it handles its events; frame N is shown and the run
    // held there until it is ended.
    void go_to_stop_frame(const pc::Frame& frame) {
        if (frame.number < options.stop_frame) {
            keys_.deliver(frame.number);
            if (ms_since_navigation() - slice_start_ms_ > SLICE_MS) {
                yield_to_browser();
                slice_start_ms_ = ms_since_navigation();
            }
            return;
        }
        if (frame.number == options.stop_frame && !keys_.end_requested()) {
            picture.take(frame);
            picture.draw();
            held_ = true;
            show_state("paused");
            wait_for_release();
        }
        keys_.deliver(frame.number); // after frame N: Space, so that the effect ends
    }

    void sleep_until(run::WallTime when) {
        picture.draw();
        do {
            display_ms_ = next_animation_frame();
        } while (wall_time(display_ms_) < when);
    }

    static constexpr double SLICE_MS = 30; // of emulation between the browser's turns, going to frame N

    pc::Machine machine_{options.timing};
    run::FramePacer pacer_;
    run::HostKeyboard keys_{machine_};
    bool held_ = false;
    double display_ms_ = 0;
    double slice_start_ms_ = 0;
};

std::unique_ptr<Page> page;

} // namespace

// ---- What page.js calls ----------------------------------------------------------------

extern "C" {

// Takes one URL parameter. Returns "" when it is good (or not one of ours: links
// shared on the web pick up parameters of others), else what the parameter
// accepts; the run must then not start.
EMSCRIPTEN_KEEPALIVE const char* tubes_set_option(const char* name_text, const char* value_text) {
    const std::string_view name = name_text;
    const std::string_view value = value_text;
    if (name == "timing") {
        const auto timing = pc::timing_from_name(value);
        if (!timing) {
            return "timing accepts isa8, isa16, vlb or instant";
        }
        options.timing = *timing;
    } else if (name == "sync") {
        if (value != "clock" && value != "display") {
            return "sync accepts clock or display";
        }
        options.sync_display = value == "display";
    } else if (name == "frame") {
        uint64_t frame = 0;
        if (!parse_frame(value, frame)) {
            return "frame accepts a whole number from 1 to 1000000";
        }
        options.stop_frame = frame;
    }
    return "";
}

// Runs the effect until it ends; returns its exit code. Suspends at every frame
// (the call returns a Promise to the page).
EMSCRIPTEN_KEEPALIVE int tubes_run() {
    picture.restart();
    page = std::make_unique<Page>();
    return page->run();
}

// A key by its USB HID usage, as KeyboardEvent.code names it.
EMSCRIPTEN_KEEPALIVE void tubes_key(int usage, int pressed) {
    if (page) {
        page->key(static_cast<run::Key>(usage), pressed != 0);
    }
}

// The canvas shown is now width x height device pixels.
EMSCRIPTEN_KEEPALIVE void tubes_resize(int width, int height) { picture.resize(width, height); }

EMSCRIPTEN_KEEPALIVE void tubes_end() {
    if (page) {
        page->end();
    }
}

EMSCRIPTEN_KEEPALIVE void tubes_resume() {
    if (page) {
        page->resume();
    }
}

EMSCRIPTEN_KEEPALIVE int tubes_held() { return page && page->held() ? 1 : 0; }

} // extern "C"
