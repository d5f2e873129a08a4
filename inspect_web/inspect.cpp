// The inspector page's module: the effect on an emulated PC under the run layer's
// stepper, stopped between two bus operations wherever the page asks, and what
// the panels show at each stop handed to the page (inspect.js) as one JSON
// record and four pictures.
//
// The stepper calls stop() from inside the machine's observer, on the effect's
// own stack, and the effect's loop never returns. ASYNCIFY lets stop() suspend
// the whole run there: while paused it waits for the page's next command, and
// no animation frame is asked for; while running it waits for the next
// animation frame and runs the emulated time the wall clock says. The page may
// call the exports at the bottom while the run is suspended: they only read.
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inspect_web/pictures.hpp"
#include "inspect_web/texts.hpp"
#include "inspect_web/tour.hpp"
#include "pc/machine.hpp"
#include "run/scancodes.hpp"
#include "run/session.hpp"
#include "run/stepper.hpp"

namespace {

// ---- The page's side (inspect.js) ------------------------------------------------------

// The commands the page sends, by number (inspect.js's COMMAND).
enum Command : int {
    NO_COMMAND = 0,
    RUN_PAUSE = 1,
    STEP_OPERATION = 2,
    STEP_MARK = 3,
    STEP_BAND = 4,
    STEP_FRAME = 5,
    TOUR_NEXT = 6,
    END = 7,
    TOUR_OFF = 8,
};

// Suspends the run until the page sends a command (or returns one sent while the
// run was busy).
EM_ASYNC_JS(int, wait_for_command, (), {
    const waiting = Module.pendingCommand;
    if (waiting) {
        Module.pendingCommand = 0;
        return waiting;
    }
    return await new Promise(resolve => { Module.wake = resolve; });
});

// A command sent while the run was busy, if any, without waiting.
EM_JS(int, take_command, (), {
    const waiting = Module.pendingCommand || 0;
    Module.pendingCommand = 0;
    return waiting;
});

// Suspends the run until the browser's next animation frame; returns its time.
EM_ASYNC_JS(double, next_animation_frame, (), {
    return await new Promise(resolve => requestAnimationFrame(resolve));
});

// Suspends the run until the browser has handled what is waiting (a long seek
// gives it a turn every few tens of milliseconds).
EM_ASYNC_JS(void, yield_to_browser, (), {
    await new Promise(resolve => setTimeout(resolve, 0));
});

EM_JS(void, publish, (const char* json, const uint32_t* screen, const uint32_t* plot, const uint32_t* shown,
                      const uint32_t* drawn), {
    Module.publish(JSON.parse(UTF8ToString(json)), screen, plot, shown, drawn);
});

EM_JS(void, show_state, (const char* state), { Module.showState(UTF8ToString(state)); });

// ---- Options: the URL's parameters --------------------------------------------------------

constexpr uint64_t MAX_FRAME = 1'000'000;
constexpr uint64_t MAX_OP = 10'000'000;

struct Options {
    pc::Timing timing = pc::Timing::isa8;
    bool seek = false;     // frame, op, mark or tour given: open paused there
    uint64_t frame = 0;
    bool frame_given = false;
    uint64_t op = 1;       // bus operations since the frame's start, 1 or more at any stop
    int mark = -1;         // at that mark after op, before the next operation
    int tour = 0;          // 1-based stop of the tour; 0: no tour
};

Options options;

bool parse_number(std::string_view value, uint64_t low, uint64_t high, uint64_t& out) {
    if (value.empty() || value.size() > 8) {
        return false;
    }
    out = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return out >= low && out <= high;
}

double microseconds(pc::Ticks ticks) { return static_cast<double>(ticks) / pc::TICKS_PER_US; }

run::Until step_for(int command) {
    switch (command) {
    case STEP_MARK: return run::Until::next_mark();
    case STEP_BAND: return run::Until::next_mark(run::drawer_mark_id());
    case STEP_FRAME: return run::Until::next_frame();
    default: return run::Until::operations(1);
    }
}

// ---- The session -------------------------------------------------------------------------

class Session {
public:
    Session()
        : machine_(options.timing),
          stepper_(machine_, run::Until::operations(1), [this](run::Stepper& s) { return stop(s); }) {
        // The effect reads the keyboard once a frame and ignores all but Space:
        // the page gives it nothing else, so that a link opens on the same moment.
        machine_.set_frame_hook([this](const pc::Frame&) {
            if (ending_) {
                machine_.deliver_scan_code(run::make_sequence(run::Key::space).bytes[0]);
            }
        });
        stepper_.also(&watch_);
        seeking_ = options.seek;
        if (options.tour && options.frame == 0) {
            options.frame = options.frame_given ? 1 : 2; // 2: the first with a whole frame before it
        }
    }

    int run() {
        show_state(seeking_ ? "running" : (paused_ ? "paused" : "running"));
        slice_start_ms_ = emscripten_get_now();
        return stepper_.run();
    }

    // What the page sets between stops.
    void set_view(int plane, uint32_t hidden) {
        plane_ = plane;
        hidden_ = hidden;
        publish_now(false);
    }
    void set_slow_down(int n) { slow_down_ = std::clamp(n, 1, 1000); }

    const char* describe_at(int line, int dot) {
        const run::FrameLog* in = nullptr;
        const pc::BusOperation* op =
            inspect_web::op_at(stepper_.frame(), stepper_.last_frame(), pc::timing_preset(machine_.timing()), line,
                               dot, &in);
        hover_.clear();
        if (op) {
            hover_ = (in == &stepper_.frame() ? "this frame: " : "last frame: ") + inspect_web::describe_op(*op, in->start);
        }
        return hover_.c_str();
    }

private:
    run::Until stop(run::Stepper&) {
        if (ending_) {
            return run::Until::end();
        }
        if (seeking_) {
            if (const auto next = seek()) {
                return *next;
            }
            seeking_ = false;
            paused_ = true;
            show_state("paused");
        }
        if (touring_to_) {
            if (const auto next = tour_step()) {
                return *next;
            }
            tour_ = touring_to_;
            touring_to_ = 0;
        }
        for (;;) {
            publish_now(stepped_);
            stepped_ = false;
            const int command = paused_ ? wait_for_command() : take_command();
            if (command != NO_COMMAND) {
                if (const auto next = obey(command)) {
                    return *next;
                }
                if (paused_ || ending_) {
                    if (ending_) {
                        return run::Until::end();
                    }
                    continue;
                }
            }
            if (!paused_) {
                // Emulated time for the wall time since the last animation frame,
                // slowed down as asked, at most two frames' worth after a stall.
                const double now_ms = next_animation_frame();
                const double elapsed_ms = last_frame_ms_ ? std::min(now_ms - last_frame_ms_, 30.0) : 16.0;
                last_frame_ms_ = now_ms;
                const auto ticks = static_cast<pc::Ticks>(elapsed_ms * 1000 / slow_down_ * pc::TICKS_PER_US);
                return run::Until::time(machine_.now() + std::max<pc::Ticks>(ticks, 1));
            }
        }
    }

    // A command at a stop: the next stop to run to, or nothing to stay here.
    std::optional<run::Until> obey(int command) {
        switch (command) {
        case RUN_PAUSE:
            paused_ = !paused_;
            last_frame_ms_ = 0;
            show_state(paused_ ? "paused" : "running");
            return std::nullopt;
        case STEP_OPERATION:
        case STEP_MARK:
        case STEP_BAND:
        case STEP_FRAME:
            if (!paused_) {
                paused_ = true;
                show_state("paused");
            }
            stepped_ = true;
            ++steps_;
            tour_ = 0;
            return step_for(command);
        case TOUR_NEXT:
            if (!paused_) {
                paused_ = true;
                show_state("paused");
            }
            stepped_ = true;
            ++steps_;
            if (tour_ == 0 && !inspect_web::tour_until(1, stepper_, at_mark())) {
                tour_ = 1; // at a frame's start: the tour begins here
                return std::nullopt;
            }
            touring_to_ = tour_ == 0 || tour_ == inspect_web::tour_stop_count() ? 1 : tour_ + 1;
            if (touring_to_ == 1 && stepper_.frame().ops.size() == 1) {
                return run::Until::next_frame(); // on to the next frame's start
            }
            return tour_step();
        case TOUR_OFF: tour_ = 0; return std::nullopt;
        case END: ending_ = true; return std::nullopt;
        default: return std::nullopt;
        }
    }

    // The next stop on the way to the moment the URL named; nothing once there.
    std::optional<run::Until> seek() {
        if (ms_since_slice() > SLICE_MS) {
            yield_to_browser();
            slice_start_ms_ = emscripten_get_now();
        }
        const run::FrameLog& frame = stepper_.frame();
        if (frame.period < options.frame) {
            return run::Until::next_frame();
        }
        if (frame.period > options.frame) { // the frame had fewer operations than asked
            message_ = "frame " + std::to_string(options.frame) + " has fewer than " + std::to_string(options.op) +
                       " bus operations: here is the start of the next";
            return std::nullopt;
        }
        if (options.tour) {
            // The tour's stops of this frame, one after another, up to the one asked for.
            if (seek_tour_ == 0) {
                seek_tour_ = 1;
            }
            if (const auto next = inspect_web::tour_until(seek_tour_, stepper_, at_mark())) {
                return next;
            }
            if (seek_tour_ < options.tour) {
                ++seek_tour_;
                return seek();
            }
            tour_ = options.tour;
            return std::nullopt;
        }
        if (frame.ops.size() < options.op) {
            return run::Until::operations(1);
        }
        if (options.mark >= 0 && !mark_seen_) {
            mark_seen_ = true;
            return run::Until::next_mark(static_cast<uint8_t>(options.mark));
        }
        return std::nullopt;
    }

    // The way on to the tour's stop touring_to_; nothing once there.
    std::optional<run::Until> tour_step() { return inspect_web::tour_until(touring_to_, stepper_, at_mark()); }

    // No operation has run since the last mark: the stop is at that mark.
    bool at_mark() const { return watch_.mark_at == watch_.operations && stepper_.last_mark(); }

    // Counts what the stepper sees, to tell a stop at a mark from one after an operation.
    struct Watch : pc::BusObserver {
        uint64_t operations = 0;
        uint64_t mark_at = ~uint64_t{0};
        void bus_operation(const pc::BusOperation&) override { ++operations; }
        void mark(const pc::Mark&) override { mark_at = operations; }
    };

    double ms_since_slice() const { return emscripten_get_now() - slice_start_ms_; }

    void publish_now(bool changed);

    static constexpr double SLICE_MS = 30;

    pc::Machine machine_;
    run::Stepper stepper_;
    bool seeking_ = false;
    bool paused_ = false;
    bool ending_ = false;
    bool stepped_ = false;  // the stop follows a step: show what it changed
    bool mark_seen_ = false;
    int seek_tour_ = 0;
    int tour_ = 0;       // the tour's stop shown, 0: none
    int touring_to_ = 0; // on the way to that stop of the tour
    Watch watch_;
    uint64_t steps_ = 0; // steps and tour stops taken
    int slow_down_ = 1;
    int plane_ = -1;
    uint32_t hidden_ = 1u << static_cast<int>(run::OpKind::status_read); // status reads off at first
    double last_frame_ms_ = 0;
    double slice_start_ms_ = 0;
    std::string message_;
    std::string hover_;
    std::string registers_[inspect_web::REGISTER_LINES];
    std::vector<uint32_t> screen_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> plot_ = std::vector<uint32_t>(inspect_web::PLOT_WIDTH * inspect_web::PLOT_HEIGHT);
    std::vector<uint32_t> shown_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> drawn_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    inspect_web::Json json_;
};

void Session::publish_now(bool changed) {
    const run::FrameLog& now = stepper_.frame();
    const run::FrameLog& before = stepper_.last_frame();
    const pc::Machine& m = machine_;
    const uint16_t shown = m.crtc().latched_start_address & 0x8000;
    const uint16_t drawn = shown ^ 0x8000;
    inspect_web::screen_pixels(m, screen_.data());
    inspect_web::event_pixels(now, before, pc::timing_preset(m.timing()), hidden_, plot_.data());
    inspect_web::page_pixels(m, shown, plane_, shown_.data());
    inspect_web::page_pixels(m, drawn, plane_, drawn_.data());

    inspect_web::Json& j = json_;
    j.clear();
    j.open();
    j.number("frame", static_cast<double>(now.period));
    j.number("op", static_cast<double>(now.ops.size()));
    j.number("operations", static_cast<double>(stepper_.operations()));
    j.number("steps", static_cast<double>(steps_));
    j.text("timing", pc::timing_name(m.timing()));
    j.flag("paused", paused_);
    j.number("line", m.beam_line());
    j.number("dot", m.beam_dot());
    const pc::Mark* mark = stepper_.last_mark();
    const bool at_mark = this->at_mark();
    j.number("mark", at_mark ? mark->id : -1);
    std::string link = "?frame=" + std::to_string(now.period) + "&op=" + std::to_string(now.ops.size());
    if (at_mark && !tour_) {
        link += "&mark=" + std::to_string(mark->id);
    }
    if (m.timing() != pc::Timing::isa8) {
        link += std::string("&timing=") + pc::timing_name(m.timing());
    }
    if (tour_) {
        link += "&tour=" + std::to_string(tour_);
    }
    j.text("link", link);

    const int line = m.beam_line();
    const int dot = m.beam_dot();
    std::string beam = "beam: line " + std::to_string(line) + ", dot " + std::to_string(dot);
    beam += line >= pc::DISPLAYED_LINES
                ? (line == pc::RETRACE_FIRST_LINE || line == pc::RETRACE_LAST_LINE ? " (vertical retrace)" : " (vertical blank)")
                : (dot >= pc::DISPLAYED_DOTS ? " (horizontal blank)" : "");
    j.text("beam", beam);
    char text[160];
    std::snprintf(text, sizeof text, "%s, frame %llu, %.1f us into it; %llu bus operations in it, %llu since the start",
                  paused_ ? "paused" : "running", static_cast<unsigned long long>(now.period),
                  microseconds(m.now() - m.period_start()), static_cast<unsigned long long>(now.ops.size()),
                  static_cast<unsigned long long>(stepper_.operations()));
    j.text("status", text);
    j.text("last", now.ops.empty() ? std::string("no operation yet in this frame")
                                   : "last operation: " + inspect_web::describe_op(now.ops.back(), now.start));
    j.text("lastMark", mark ? (at_mark ? "at mark: " : "last mark: ") + inspect_web::describe_mark(*mark) : "");
    j.text("message", message_);
    j.text("shownPage", shown ? "on screen: page 0xA800" : "on screen: page 0xA000");
    j.text("drawnPage", drawn ? "being drawn: page 0xA800" : "being drawn: page 0xA000");

    inspect_web::registers_json(m, registers_, changed, j);

    j.list("counters");
    for (int k = 0; k < run::OP_KINDS; ++k) {
        const auto kind = static_cast<run::OpKind>(k);
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06X", run::op_kind_colour(kind));
        j.list().text({}, run::op_kind_name(kind)).text({}, colour).number({}, static_cast<double>(now.by_kind[k]))
            .number({}, static_cast<double>(before.by_kind[k])).flag({}, hidden_ >> k & 1).end_list();
    }
    j.end_list();
    const double frame_us = microseconds(pc::TICKS_PER_FRAME);
    const double busy_us = microseconds(m.last_frame_counters().busy_ticks);
    const double into_us = microseconds(m.now() - m.period_start());
    std::snprintf(text, sizeof text, "last frame busy %.0f of %.0f us", busy_us, frame_us);
    j.text("busy", text).number("busyShare", busy_us / frame_us);
    std::snprintf(text, sizeof text, "this frame so far %.0f us", into_us);
    j.text("into", text).number("intoShare", into_us / frame_us);

    if (tour_) {
        const inspect_web::TourStop& stop = inspect_web::tour_stop(tour_);
        j.open("tour").number("stop", tour_).number("count", inspect_web::tour_stop_count()).text("title", stop.title)
            .text("text", stop.text).text("panel", stop.panel).close();
    }
    j.close();
    publish(j.str().c_str(), screen_.data(), plot_.data(), shown_.data(), drawn_.data());
}

std::unique_ptr<Session> session;

} // namespace

// ---- What inspect.js calls ----------------------------------------------------------------

extern "C" {

// Takes one URL parameter. Returns "" when it is good (or not one of ours), else
// what the parameter accepts; the run must then not start.
EMSCRIPTEN_KEEPALIVE const char* inspect_set_option(const char* name_text, const char* value_text) {
    const std::string_view name = name_text;
    const std::string_view value = value_text;
    uint64_t number = 0;
    if (name == "timing") {
        const auto timing = pc::timing_from_name(value);
        if (!timing) {
            return "timing accepts isa8, isa16, vlb or instant";
        }
        options.timing = *timing;
    } else if (name == "frame") {
        if (!parse_number(value, 0, MAX_FRAME, number)) {
            return "frame accepts a whole number from 0 to 1000000";
        }
        options.frame = number;
        options.frame_given = options.seek = true;
    } else if (name == "op") {
        if (!parse_number(value, 1, MAX_OP, number)) {
            return "op accepts a whole number from 1 to 10000000";
        }
        options.op = number;
        options.seek = true;
    } else if (name == "mark") {
        if (!parse_number(value, 0, 254, number) || std::string_view(run::mark_name(static_cast<uint8_t>(number))) == "mark") {
            return "mark accepts a mark's number";
        }
        options.mark = static_cast<int>(number);
        options.seek = true;
    } else if (name == "tour") {
        if (!parse_number(value, 1, static_cast<uint64_t>(inspect_web::tour_stop_count()), number)) {
            return "tour accepts a stop's number";
        }
        options.tour = static_cast<int>(number);
        options.seek = true;
    }
    return "";
}

// Runs the effect until it ends; returns its exit code. Suspends at every stop
// (the call returns a Promise to the page).
EMSCRIPTEN_KEEPALIVE int inspect_run() {
    session = std::make_unique<Session>();
    return session->run();
}

EMSCRIPTEN_KEEPALIVE void inspect_set_view(int plane, int hidden) {
    if (session) {
        session->set_view(plane, static_cast<uint32_t>(hidden));
    }
}

EMSCRIPTEN_KEEPALIVE void inspect_set_slow_down(int n) {
    if (session) {
        session->set_slow_down(n);
    }
}

// The operation under (line, dot) of the event plot, described; "" for none.
EMSCRIPTEN_KEEPALIVE const char* inspect_describe_at(int line, int dot) {
    return session ? session->describe_at(line, dot) : "";
}

} // extern "C"
