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
#include "run/host_keyboard.hpp"
#include "run/pacing.hpp"
#include "run/scaler.hpp"
#include "run/seek.hpp"
#include "run/session.hpp"
#include "run/values.hpp"

namespace {

// ---- The page's side (page.js) ----------------------------------------------------

// The JavaScript inside these is laid out by hand: clang-format takes it for C++.
// clang-format off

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
// and the rectangles `rects` (x, y, width, height, `count` of them) of the
// scaled picture at `view` (RGBA, view_width x view_height) on the canvas shown.
EM_JS(void, show_frame, (const uint32_t* frame, int first, int end, const uint32_t* view, int view_width,
                         int view_height, const int* rects, int count, double frame_number), {
    Module.showFrame(frame, first, end, view, view_width, view_height, rects, count, frame_number);
});

EM_JS(void, show_state, (const char* state), { Module.showState(UTF8ToString(state)); });

// A line over the picture: for `seconds`, or until the next one when 0.
EM_JS(void, show_note, (const char* text, double seconds), { Module.showNote(UTF8ToString(text), seconds); });
// clang-format on

// ---- Options ------------------------------------------------------------------------

// The page's URL parameters, the Linux program's options as far as they apply.
struct PageOptions {
    pc::Timing timing = pc::Timing::isa8;
    bool sync_display = false; // one emulated frame per display refresh
    uint64_t stop_frame = 0;   // frame=N: go straight to frame N and stay there; 0: run on
};

PageOptions options;

// A line for a message or a note, built in place: std::string's growth and
// formatting would add more to the page's bytes than all its text.
class Text {
public:
    Text& operator+=(std::string_view text) {
        const size_t taken = std::min(sizeof(chars_) - 1 - size_, text.size());
        std::copy_n(text.data(), taken, chars_ + size_);
        size_ += taken;
        chars_[size_] = 0;
        return *this;
    }
    Text& operator<<(std::string_view text) { return *this += text; }
    Text& operator<<(uint64_t n) {
        // std::to_chars would bring its tables into the page's bytes for the
        // few numbers a note holds.
        char digits[20];
        size_t count = 0;
        do {
            digits[19 - count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        return *this += std::string_view(digits + 20 - count, count);
    }
    const char* c_str() const { return chars_; }

private:
    // The longest: a refused value of 63 escapes of 6 bytes and "…" (run/values.hpp),
    // between its name and the list of what it may be.
    char chars_[512] = {};
    size_t size_ = 0;
};

// ---- The run --------------------------------------------------------------------------

// The notes going to frame=N. Built apart from the run's own functions, which
// ASYNCIFY instruments for sleeping: these never sleep (asyncify_remove.txt).
[[gnu::noinline]] void note_going(uint64_t target, uint64_t percent);
[[gnu::noinline]] void note_arrived(uint64_t target, uint64_t frames_run);

double ms_since_navigation() { return emscripten_get_now(); }

run::WallTime wall_time(double ms) {
    return run::WallTime{std::chrono::duration_cast<run::WallDuration>(std::chrono::duration<double, std::milli>(ms))};
}

// What the canvases hold: the frame last taken, in RGBA as a canvas takes it
// (bytes R, G, B, A in memory), the rows of it that changed since #screen was
// last drawn, and the picture sharp-scaled to the size shown by the scaler of
// the window and the recorder, which scales each byte of a pixel alike.
class Picture {
public:
    Picture() { scaler_.resize(width_, height_); }

    // Frame `frame` as frame number `shown` (which differs going to frame=N by
    // the shortcut).
    void take(const pc::Frame& frame, uint64_t shown) {
        rgba_->number = frame.number;
        rgba_->changes_since = frame.changes_since;
        rgba_->changed = frame.changed;
        for (int row = 0; row < pc::FRAME_HEIGHT; ++row) {
            bool changed = false;
            for (int x = 0; x < pc::FRAME_WIDTH; ++x) {
                const uint32_t rgb = frame.pixels[row * pc::FRAME_WIDTH + x];
                const uint32_t rgba = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
                uint32_t& pixel = rgba_->pixels[row * pc::FRAME_WIDTH + x];
                changed |= pixel != rgba;
                pixel = rgba;
            }
            if (changed || taken_ == 0) {
                first_changed_ = std::min(first_changed_, row);
                end_changed_ = std::max(end_changed_, row + 1);
            }
        }
        taken_ = frame.number;
        shown_ = shown;
    }

    // Draws what changed since the last draw; nothing when no new frame was taken.
    void draw() {
        if (taken_ != drawn_) {
            show();
        }
    }

    // The canvas shown is now width x height device pixels: all of it anew.
    void resize(int width, int height) {
        width_ = std::max(1, width);
        height_ = std::max(1, height);
        view_.reset(new uint32_t[static_cast<size_t>(width_) * static_cast<size_t>(height_)]());
        scaler_.resize(width_, height_);
        if (taken_ != 0) {
            show(); // the scaler writes every pixel after a resize
        }
    }

    // A new run starts from a blank picture.
    void restart() {
        taken_ = drawn_ = shown_ = 0;
        first_changed_ = pc::FRAME_HEIGHT;
        end_changed_ = 0;
    }

private:
    // The changed rows of the frame, and on the canvas shown only what the
    // scaler rewrote: a few rectangles, about a quarter of the picture a frame.
    void show() {
        const std::vector<run::Rect>& rects = scaler_.scale(*rgba_, view_.get(), width_);
        static_assert(sizeof(run::Rect) == 4 * sizeof(int));
        show_frame(rgba_->pixels.data(), first_changed_, end_changed_, view_.get(), width_, height_,
                   reinterpret_cast<const int*>(rects.data()), static_cast<int>(rects.size()),
                   static_cast<double>(shown_));
        drawn_ = taken_;
        first_changed_ = pc::FRAME_HEIGHT;
        end_changed_ = 0;
    }

    std::unique_ptr<pc::Frame> rgba_ = std::make_unique<pc::Frame>();
    int first_changed_ = pc::FRAME_HEIGHT;
    int end_changed_ = 0;
    uint64_t taken_ = 0; // frame numbers; 0: none
    uint64_t drawn_ = 0;
    uint64_t shown_ = 0; // the number the page gives taken_
    int width_ = 1;
    int height_ = 1;
    std::unique_ptr<uint32_t[]> view_{new uint32_t[1]()};
    run::SharpScaler scaler_;
};

Picture picture;

// The browser is the clock: the time of the animation frame being prepared, and
// sleeping is waiting for later animation frames. Just before it gives the
// thread back, the page draws the newest frame shown since the last draw, so the
// canvas changes at most once per display refresh, and not at all on a refresh
// that brings no new frame (a 120 or 144 Hz display).
class Page {
public:
    Page()
        : pacer_(run::Clock{[this] { return wall_time(display_ms_); }, [this](run::WallTime t) { sleep_until(t); }}) {}

    int run() {
        machine_.set_frame_hook([this](const pc::Frame& frame) { on_frame(frame); });
        show_state("running");
        // Frame 1 is shown at once: the browser's clock is the time now until
        // the first animation frame comes.
        display_ms_ = ms_since_navigation();
        slice_start_ms_ = display_ms_;
        if (options.stop_frame != 0) {
            find_shortcut();
        }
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
            picture.take(frame, frame.number);
        }
        if (options.sync_display) {
            picture.draw();
            display_ms_ = next_animation_frame();
        }
    }

    // frame=N: the figure repeats every 512 frames, so frame N is reached by
    // running to its frame of the first period, with the wait for retrace's
    // phase moved on as the periods skipped would have moved it (run/seek.hpp):
    // at most two periods of frames, about a tenth of a second, whatever N. They
    // are emulated as fast as the browser lets us, in slices between which it
    // handles its events and the page says how far it has got.
    void find_shortcut() {
        const uint64_t target = options.stop_frame;
        const uint64_t same = run::same_frame_in_first_period(target);
        frames_to_go_ = same + (same != target ? run::FIRST_PERIOD_FRAME + run::PERIOD_FRAMES : 0);
        note_going(target, 0);
        yield_to_browser(); // for the note to show
        shortcut_ = run::shortcut_to_frame(target, options.timing, [this](uint64_t) { count_frame_to_go(); });
    }

    void count_frame_to_go() {
        ++frames_gone_;
        if (ms_since_navigation() - slice_start_ms_ > SLICE_MS) {
            const uint64_t percent = std::min<uint64_t>(99, frames_gone_ * 100 / std::max<uint64_t>(1, frames_to_go_));
            note_going(options.stop_frame, percent);
            yield_to_browser();
            slice_start_ms_ = ms_since_navigation();
        }
    }

    // Frame N (by the shortcut's number) is shown as frame N and the run held
    // there until it is ended.
    void go_to_stop_frame(const pc::Frame& frame) {
        if (frame.number == 1) {
            machine_.idle(shortcut_.idle);
        }
        if (frame.number < shortcut_.frame) {
            keys_.deliver(frame.number);
            count_frame_to_go();
            return;
        }
        if (frame.number == shortcut_.frame && !keys_.end_requested()) {
            const uint64_t target = options.stop_frame;
            note_arrived(target, frames_gone_ + 1);
            picture.take(frame, target);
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
    run::FrameShortcut shortcut_;
    uint64_t frames_to_go_ = 0; // going to frame N: emulated in all, measuring and running
    uint64_t frames_gone_ = 0;
};

std::unique_ptr<Page> page;

void note_going(uint64_t target, uint64_t percent) {
    Text text;
    text << "Going to frame " << target << "...";
    if (percent != 0) {
        text << " " << percent << "%";
    }
    show_note(text.c_str(), 0);
}

// Past the first period, the page says how it got there in so few frames.
void note_arrived(uint64_t target, uint64_t frames_run) {
    constexpr double SECONDS = 6;
    if (frames_run >= target) {
        show_note("", 0);
        return;
    }
    Text text;
    text << "Frame " << target << ": the figure repeats every " << run::PERIOD_FRAMES << " frames, so the page ran "
         << frames_run << " frames to get here, not " << target << ".";
    show_note(text.c_str(), SECONDS);
}

// One URL parameter, its name's UTF-8 bytes and then its value's, in a buffer
// of the module's: the page writes them there (tubes_option_buffer) rather than
// through ccall's strings, which go on the stack whatever their length and end
// at the first NUL.
std::unique_ptr<char[]> option_buffer;
size_t option_buffer_size = 0;

} // namespace

// ---- What page.js calls ----------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE char* tubes_option_buffer(int size) {
    option_buffer_size = static_cast<size_t>(std::max(size, 0));
    option_buffer.reset(new char[option_buffer_size + 1]);
    return option_buffer.get();
}

// Takes the parameter in the buffer. Returns "" when it is good (or not one of
// ours: links shared on the web pick up parameters of others), else the message
// to show, naming it and what it accepts; the run must then not start.
EMSCRIPTEN_KEEPALIVE const char* tubes_set_option(int name_size, int value_size) {
    if (name_size < 0 || value_size < 0 ||
        static_cast<size_t>(name_size) + static_cast<size_t>(value_size) > option_buffer_size) {
        return "";
    }
    const std::string_view name(option_buffer.get(), static_cast<size_t>(name_size));
    const std::string_view value(option_buffer.get() + name_size, static_cast<size_t>(value_size));
    // The Linux program's rules and words for the same values (run/values.hpp).
    const run::ValueRule* rule = name == "timing"  ? &run::TIMING
                                 : name == "sync"  ? &run::SYNC
                                 : name == "frame" ? &run::FRAME
                                                   : nullptr;
    if (rule == nullptr) {
        return "";
    }
    if (const auto read = rule->read(value)) {
        if (rule == &run::TIMING) {
            options.timing = *run::read_timing(value);
        } else if (rule == &run::SYNC) {
            options.sync_display = *run::read_sync_display(value);
        } else {
            options.stop_frame = *read;
        }
        return "";
    }
    static Text message;
    message = Text();
    message << name << ": ";
    rule->refuse<false>(value, message); // "did you mean" is the command line's, for the page's bytes
    return message.c_str();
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
