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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explain/explain.hpp"
#include "inspect_web/pictures.hpp"
#include "inspect_web/texts.hpp"
#include "pc/machine.hpp"
#include "run/scancodes.hpp"
#include "run/seek.hpp"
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
    TOUR_PREVIOUS = 9,
};

// The JavaScript inside these is laid out by hand: clang-format takes it for C++.
// clang-format off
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

EM_JS(void, show_progress, (const char* line), { Module.showProgress(UTF8ToString(line)); });
// clang-format on

// ---- Where to open: the URL's moment -------------------------------------------------------

// The moment the URL names (the model's frame, op, timing and tour), and the
// page's one addition: mark, for a link made at a mark, which the moment's
// operation count alone would open just before it.
struct Opening {
    explain::Moment moment;
    bool seek = false; // frame, op, tour or mark given: open paused there
    bool op = false;   // op given: that operation exactly, the tour only if it stops there
    int mark = -1;
};

Opening opening;

// Whether the query names `key`.
bool names(std::string_view query, std::string_view key) {
    for (size_t at = 0; at < query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        if (pair.substr(0, pair.find('=')) == key) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

std::string value_of(std::string_view query, std::string_view key) {
    for (size_t at = 0; at < query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        }
        at = end + 1;
    }
    return {};
}

double microseconds(pc::Ticks ticks) { return static_cast<double>(ticks) / pc::TICKS_PER_US; }

run::Until step_for(int command) {
    switch (command) {
    case STEP_MARK: return run::Until::next_mark();
    case STEP_BAND: return run::Until::next_mark(adapter::MARK_DRAWER);
    case STEP_FRAME: return run::Until::next_frame();
    default: return run::Until::operations(1);
    }
}

const char* panel_name(explain::Panel panel) {
    switch (panel) {
    case explain::Panel::screen: return "screen";
    case explain::Panel::memory: return "memory";
    case explain::Panel::events: return "events";
    case explain::Panel::registers: return "registers";
    case explain::Panel::cost: return "cost";
    case explain::Panel::controls: return "controls";
    }
    return "";
}

constexpr int TOUR_STOPS = static_cast<int>(explain::TOUR.size());

// ---- The session -------------------------------------------------------------------------

class Session {
public:
    Session()
        : machine_(opening.moment.timing),
          stepper_(machine_, run::Until::operations(1), [this](run::Stepper& s) { return stop(s); }) {
        // The effect reads the keyboard once a frame and ignores all but Space:
        // the page gives it nothing else, so that a link opens on the same moment.
        machine_.set_frame_hook([this](const pc::Frame&) {
            if (ending_) {
                machine_.deliver_scan_code(run::make_sequence(run::Key::space).bytes[0]);
            }
        });
        seeking_ = opening.seek;
        for (int k = 0; k < run::OP_KINDS; ++k) {
            hidden_ |= run::OP_KIND_TABLE[k].visible ? 0 : 1u << k;
        }
    }

    int run() {
        show_state("running");
        slice_start_ms_ = emscripten_get_now();
        if (seeking_) {
            take_shortcut();
        }
        return stepper_.run();
    }

    // What the page sets between stops.
    void set_view(int plane, uint32_t hidden, int fade) {
        plane_ = plane;
        hidden_ = hidden;
        fade_ = static_cast<uint64_t>(std::clamp(fade, 1, 1'000'000));
        publish_now();
    }
    void set_slow_down(int n) { slow_down_ = std::clamp(n, 1, 1000); }
    void set_plot_view(const inspect_web::PlotView& view) {
        plot_view_ = view;
        publish_now();
    }

    // The operation under (line, dot) on the event plot, as JSON; "{}" for none.
    const char* describe_at(int line, int dot) {
        const run::FrameLog* log = nullptr;
        size_t index = 0;
        json_.clear();
        json_.open();
        if (inspect_web::op_at(stepper_.frame(), stepper_.last_frame(), pc::timing_preset(machine_.timing()), line, dot,
                               log, index)) {
            json_.text("frame", log == &stepper_.frame() ? "this frame" : "last frame");
            inspect_web::details_json(explain::details(*log, index), json_);
        }
        json_.close();
        return json_.str().c_str();
    }

    // The events of the last frame and of this one so far, one row per operation.
    const char* export_events(bool json) {
        explain::EventExport out(json ? explain::EventExport::Format::json : explain::EventExport::Format::csv,
                                 machine_.timing());
        if (stepper_.last_frame().period != stepper_.frame().period) {
            out.frame(stepper_.last_frame());
        }
        out.frame(stepper_.frame());
        exported_ = out.take() + out.finish();
        return exported_.c_str();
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
        if (touring_to_ >= 0) {
            if (!explain::at_tour_stop(stepper_, touring_to_)) {
                return explain::tour_until(stepper_, touring_to_);
            }
            tour_ = touring_to_;
            touring_to_ = -1;
        }
        for (;;) {
            publish_now();
            const int command = paused_ ? wait_for_command() : take_command();
            if (command != NO_COMMAND) {
                if (const auto next = obey(command)) {
                    return *next;
                }
                if (ending_) {
                    return run::Until::end();
                }
                if (paused_) {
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
                before_ = explain::registers(machine_);
                return run::Until::time(machine_.now() + std::max<pc::Ticks>(ticks, 1));
            }
        }
    }

    void pause() {
        if (!paused_) {
            paused_ = true;
            show_state("paused");
        }
    }

    // A command at a stop: the next stop to run to, or nothing to stay here.
    std::optional<run::Until> obey(int command) {
        switch (command) {
        case RUN_PAUSE:
            paused_ = !paused_;
            if (!paused_) {
                tour_ = -1; // running on leaves the tour's stop, and the link says so
            }
            last_frame_ms_ = 0;
            show_state(paused_ ? "paused" : "running");
            return std::nullopt;
        case STEP_OPERATION:
        case STEP_MARK:
        case STEP_BAND:
        case STEP_FRAME:
            pause();
            ++steps_;
            tour_ = -1;
            before_ = explain::registers(machine_);
            return step_for(command);
        case TOUR_NEXT:
        case TOUR_PREVIOUS:
            pause();
            ++steps_;
            before_ = explain::registers(machine_);
            touring_to_ = command == TOUR_NEXT ? explain::tour_next(tour_) : explain::tour_previous(tour_);
            if (explain::at_tour_stop(stepper_, touring_to_)) {
                tour_ = touring_to_;
                touring_to_ = -1;
                return std::nullopt;
            }
            return explain::tour_until(stepper_, touring_to_);
        case TOUR_OFF: tour_ = -1; return std::nullopt;
        case END: ending_ = true; return std::nullopt;
        default: return std::nullopt;
        }
    }

    // Going to the URL's frame. Past the first period: the figure repeats every
    // 512 frames, so the stepper runs to its frame of the first period, with the wait's phase
    // moved on as the periods skipped would have moved it and those periods'
    // frames and operations counted (run/seek.hpp): at most two periods of
    // frames whatever the frame, one of them without the stepper.
    void take_shortcut() {
        const uint64_t target = opening.moment.frame;
        const uint64_t same = run::same_frame_in_first_period(target, run::STEPPER_EARLIEST_FRAME);
        frames_to_go_ = same + (same != target ? run::FIRST_PERIOD_FRAME + run::PERIOD_FRAMES : 0);
        show_progress(("Going to frame " + std::to_string(target) + "...").c_str());
        yield_to_browser(); // for the line to show
        run::take_shortcut_to_frame(stepper_, target, [this](uint64_t) { count_frame_to_go(++frames_gone_); });
    }

    // Going to the URL's frame: a turn for the browser every few tens of
    // milliseconds, and how far it has got.
    void count_frame_to_go(uint64_t frames_gone) {
        if (emscripten_get_now() - slice_start_ms_ > SLICE_MS) {
            const uint64_t percent = std::min<uint64_t>(99, frames_gone * 100 / std::max<uint64_t>(1, frames_to_go_));
            show_progress(
                ("Going to frame " + std::to_string(opening.moment.frame) + "... " + std::to_string(percent) + "%")
                    .c_str());
            yield_to_browser();
            slice_start_ms_ = emscripten_get_now();
        }
    }

    // The next stop on the way to the moment the URL named; nothing once there.
    std::optional<run::Until> seek() {
        count_frame_to_go(frames_gone_ + machine_.retraces_since_mode_set());
        const explain::Moment& moment = opening.moment;
        if (!reached_) {
            if (explain::behind(stepper_, moment)) {
                // The frame had fewer operations than asked: stop where it ended.
                message_ = "frame " + std::to_string(moment.frame) + " has fewer than " + std::to_string(moment.op) +
                           " bus operations: this is the start of the next one";
                reached_ = true;
            } else if (!explain::arrived(stepper_, moment)) {
                return explain::toward(stepper_, moment);
            }
            reached_ = true;
        }
        if (opening.mark >= 0 && !mark_seen_) {
            mark_seen_ = true;
            return run::Until::next_mark(static_cast<uint8_t>(opening.mark));
        }
        if (moment.tour >= 0) {
            const bool there = explain::at_tour_stop(stepper_, moment.tour);
            if (!there && !opening.op) {
                return explain::tour_until(stepper_, moment.tour);
            }
            tour_ = there ? moment.tour : -1;
        }
        return std::nullopt;
    }

    // No operation has run since the last mark: the stop is at that mark.
    bool at_mark() const {
        const run::FrameLog& frame = stepper_.frame();
        return stepper_.last_mark() && !frame.mark_ops.empty() && frame.mark_ops.back() == frame.ops.size();
    }

    void publish_now();

    static constexpr double SLICE_MS = 30;
    static constexpr double TEXTS_MS = 100;

    pc::Machine machine_;
    run::Stepper stepper_;
    bool seeking_ = false;
    uint64_t frames_to_go_ = 0; // going to the URL's frame: emulated in all, measuring and stepping
    uint64_t frames_gone_ = 0;  // of them, measuring
    bool reached_ = false;      // the moment's frame and operation (then its mark or tour stop)
    bool mark_seen_ = false;
    bool paused_ = false;
    bool ending_ = false;
    int tour_ = -1;       // the tour's stop shown, -1: none
    int touring_to_ = -1; // on the way to that stop of the tour
    uint64_t steps_ = 0;  // steps and tour stops taken
    int slow_down_ = 1;
    int plane_ = -1;
    uint32_t hidden_ = 0;  // kinds left out of the plot, a bit each
    uint64_t fade_ = 2000; // operations over which a write's brightness fades
    inspect_web::PlotView plot_view_;
    double last_frame_ms_ = 0;
    double slice_start_ms_ = 0;
    double texts_ms_ = 0;
    explain::Registers before_; // as they stood at the stop before the last step
    std::string message_;
    std::string exported_;
    std::vector<uint32_t> screen_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> plot_ = std::vector<uint32_t>(inspect_web::PLOT_WIDTH * inspect_web::PLOT_HEIGHT);
    std::vector<uint32_t> shown_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> drawn_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    inspect_web::Json json_;
};

void Session::publish_now() {
    const run::FrameLog& now = stepper_.frame();
    const run::FrameLog& before = stepper_.last_frame();
    const pc::Machine& m = machine_;
    const uint16_t shown = m.crtc().latched_start_address & 0x8000;
    const uint16_t drawn = shown ^ 0x8000;
    // Running, the texts change every frame, faster than anyone reads them, and
    // working them out and laying them out costs more than the emulation: ten
    // times a second will do, and for the plot and the page views too; the
    // screen follows every frame. Paused, every stop is shown whole.
    const double now_ms = emscripten_get_now();
    const bool texts = paused_ || now_ms - texts_ms_ >= TEXTS_MS;
    if (texts) {
        texts_ms_ = now_ms;
    }
    const explain::LastStep step = texts ? explain::last_step(stepper_,
                                                              before_.empty() ? explain::registers(m) : before_, fade_)
                                         : explain::LastStep{};
    inspect_web::screen_pixels(m, screen_.data());
    if (texts) { // the plot and the page views too, as seldom as the texts
        inspect_web::event_pixels(now, before, pc::timing_preset(m.timing()), hidden_, plot_view_, plot_.data());
        inspect_web::page_pixels(m, shown, plane_, shown_.data());
        inspect_web::page_pixels(m, drawn, plane_, drawn_.data());
    }
    if (paused_) {
        inspect_web::brighten_writes(step.writes, fade_, shown, shown_.data());
        inspect_web::brighten_writes(step.writes, fade_, drawn, drawn_.data());
    }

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
    j.number("shownSegment", shown ? 0xA800 : 0xA000);
    j.flag("texts", texts);
    if (!texts) {
        j.close();
        publish(j.str().c_str(), screen_.data(), nullptr, nullptr, nullptr);
        return;
    }
    const pc::Mark* mark = stepper_.last_mark();
    const bool at_mark = this->at_mark();
    std::string link = "?" + explain::format_moment(explain::moment_of(stepper_, tour_));
    if (at_mark) {
        link += "&mark=" + std::to_string(mark->id);
    }
    j.text("link", link);

    const int line = m.beam_line();
    const int dot = m.beam_dot();
    std::string beam = "beam: line " + std::to_string(line) + ", dot " + std::to_string(dot);
    beam += line >= pc::DISPLAYED_LINES
                ? (line == pc::RETRACE_FIRST_LINE || line == pc::RETRACE_LAST_LINE ? " (vertical retrace)"
                                                                                   : " (vertical blank)")
                : (dot >= pc::DISPLAYED_DOTS ? " (horizontal blank)" : "");
    j.text("beam", beam);
    char text[192];
    std::snprintf(text, sizeof text, "%s, frame %llu, %.1f us into it; %llu bus operations in it, %llu since the start",
                  paused_ ? "paused" : "running", static_cast<unsigned long long>(now.period),
                  microseconds(m.now() - m.period_start()), static_cast<unsigned long long>(now.ops.size()),
                  static_cast<unsigned long long>(stepper_.operations()));
    j.text("status", text);
    j.text("last", step.line);
    j.text("lastWhere", step.operation ? step.operation->where : "");
    j.text("lastMark", mark ? (at_mark ? "at mark: " : "last mark: ") + explain::describe_mark(*mark) : "");
    j.text("message", message_);
    j.text("shownPage", shown ? "on screen: page 0xA800" : "on screen: page 0xA000");
    j.text("drawnPage", drawn ? "being drawn: page 0xA800" : "being drawn: page 0xA000");
    if (step.operation) {
        j.open("lastOp");
        inspect_web::details_json(*step.operation, j);
        j.close();
    }

    inspect_web::registers_json(explain::registers(m), paused_ ? step.changed : std::vector<size_t>{}, j);

    j.list("counters");
    for (int k = 0; k < run::OP_KINDS; ++k) {
        const auto kind = static_cast<run::OpKind>(k);
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06X", run::op_kind_colour(kind));
        j.list()
            .text({}, run::op_kind_name(kind))
            .text({}, colour)
            .number({}, static_cast<double>(now.by_kind[k]))
            .number({}, static_cast<double>(before.by_kind[k]))
            .flag({}, hidden_ >> k & 1)
            .end_list();
    }
    j.end_list();
    const double frame_us = microseconds(pc::TICKS_PER_FRAME);
    const double busy_us = microseconds(m.last_frame_counters().busy_ticks);
    const double into_us = microseconds(m.now() - m.period_start());
    std::snprintf(text, sizeof text, "last frame busy %.0f of %.0f us", busy_us, frame_us);
    j.text("busy", text).number("busyShare", busy_us / frame_us);
    std::snprintf(text, sizeof text, "this frame so far %.0f us", into_us);
    j.text("into", text).number("intoShare", into_us / frame_us);

    j.open("costNow");
    inspect_web::cost_json(now, m.timing(), j);
    j.close();
    j.open("costLast");
    inspect_web::cost_json(before, m.timing(), j);
    j.close();

    if (tour_ >= 0) {
        const explain::TourStop& stop = explain::TOUR[static_cast<size_t>(tour_)];
        j.open("tour")
            .number("stop", tour_)
            .number("count", TOUR_STOPS)
            .text("title", stop.title)
            .text("text", stop.text)
            .text("panel", panel_name(stop.panel))
            .close();
    }
    j.close();
    publish(j.str().c_str(), screen_.data(), plot_.data(), shown_.data(), drawn_.data());
}

std::unique_ptr<Session> session;

} // namespace

// ---- What inspect.js calls ----------------------------------------------------------------

extern "C" {

// Takes the URL's query (without its '?'). Returns "" when it is good (keys that
// are not ours are left alone: links shared on the web pick up others), else
// what is wrong; the run must then not start.
EMSCRIPTEN_KEEPALIVE const char* inspect_open(const char* query_text) {
    static std::string error;
    const std::string_view query = query_text;
    error.clear();
    const auto moment = explain::parse_moment(query, error);
    if (!moment) {
        return error.c_str();
    }
    opening.moment = *moment;
    opening.seek = names(query, "frame") || names(query, "op") || names(query, "tour") || names(query, "mark");
    opening.op = names(query, "op");
    if (names(query, "mark")) {
        const std::string value = value_of(query, "mark");
        int id = -1;
        for (int i = 0; i < run::MARK_KINDS; ++i) {
            if (value == std::to_string(i)) {
                id = i;
            }
        }
        if (id < 0) {
            error = "mark must be a mark's number, from 0 to " + std::to_string(run::MARK_KINDS - 1);
            return error.c_str();
        }
        opening.mark = id;
    }
    return "";
}

// Runs the effect until it ends; returns its exit code. Suspends at every stop
// (the call returns a Promise to the page).
EMSCRIPTEN_KEEPALIVE int inspect_run() {
    session = std::make_unique<Session>();
    return session->run();
}

EMSCRIPTEN_KEEPALIVE void inspect_set_view(int plane, int hidden, int fade) {
    if (session) {
        session->set_view(plane, static_cast<uint32_t>(hidden), fade);
    }
}

// The part of the frame the event plot shows (dots and lines), as the page's
// zoom and pan leave it: kept within the frame, at least 8 dots by 2 lines.
EMSCRIPTEN_KEEPALIVE void inspect_set_plot_view(double left, double dots, double top, double lines) {
    if (session) {
        inspect_web::PlotView view;
        view.dots = std::clamp(dots, 8.0, static_cast<double>(inspect_web::PLOT_WIDTH));
        view.lines = std::clamp(lines, 2.0, static_cast<double>(inspect_web::PLOT_HEIGHT));
        view.left = std::clamp(left, 0.0, inspect_web::PLOT_WIDTH - view.dots);
        view.top = std::clamp(top, 0.0, inspect_web::PLOT_HEIGHT - view.lines);
        session->set_plot_view(view);
    }
}

EMSCRIPTEN_KEEPALIVE void inspect_set_slow_down(int n) {
    if (session) {
        session->set_slow_down(n);
    }
}

// The operation under (line, dot) of the event plot, as JSON.
EMSCRIPTEN_KEEPALIVE const char* inspect_describe_at(int line, int dot) {
    return session ? session->describe_at(line, dot) : "{}";
}

// The events of the frame on screen and the one before, as CSV (0) or JSON (1).
EMSCRIPTEN_KEEPALIVE const char* inspect_export(int json) { return session ? session->export_events(json != 0) : ""; }

} // extern "C"
