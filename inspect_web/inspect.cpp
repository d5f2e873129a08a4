// The inspector page's module: the effect on an emulated PC under the run layer's
// stepper and the inspectors' controller (explain/controller.hpp), stopped
// between two bus operations wherever the page asks, and what the panels show at
// each stop handed to the page (inspect.js) as one JSON record and four pictures.
// It is a renderer as the desktop inspector is: the page's keys and buttons are
// the controller's commands, by their place in its table.
//
// The stepper calls stop() from inside the machine's observer, on the effect's
// own stack, and the effect's loop never returns. ASYNCIFY lets stop() suspend
// the whole run there: while paused it waits for the page's next command, and
// no animation frame is asked for; while running it waits for the next
// animation frame and runs the emulated time the wall clock says. The page may
// call the exports at the bottom while the run is suspended: they only read, or
// change the controller's view and publish again.
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "explain/find.hpp"
#include "explain/source.hpp"
#include "explain/texts.hpp"
#include "inspect_web/pictures.hpp"
#include "inspect_web/sine.hpp"
#include "inspect_web/texts.hpp"
#include "pc/machine.hpp"
#include "run/scancodes.hpp"
#include "run/seek.hpp"
#include "run/stepper.hpp"
#include "run/values.hpp"

namespace {

// ---- The page's side (inspect.js) ------------------------------------------------------

// The JavaScript inside these is laid out by hand: clang-format takes it for C++.
// clang-format off
// Suspends the run until the page sends a command (or returns one sent while the
// run was busy): its place in the command table, its value in commandValue.
EM_ASYNC_JS(int, wait_for_command, (), {
    if (Module.commands.length === 0) await new Promise(resolve => { Module.wake = resolve; });
    const [index, value] = Module.commands.shift();
    Module.commandValue = value;
    return index;
});

// A command sent while the run was busy, if any (-1: none), without waiting.
EM_JS(int, take_command, (), {
    if (Module.commands.length === 0) return -1;
    const [index, value] = Module.commands.shift();
    Module.commandValue = value;
    return index;
});

EM_JS(int, command_value, (), { return Module.commandValue; });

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

// Which panels the page has on screen and open, as the PANEL_ bits below: playing,
// the others' pictures and texts are not made at all.
EM_JS(int, shown_panels, (), { return Module.shownPanels(); });

EM_JS(void, show_state, (const char* state), { Module.showState(UTF8ToString(state)); });

EM_JS(void, show_progress, (const char* line), { Module.showProgress(UTF8ToString(line)); });

// clang-format on

// The page's panels whose work is left out while playing when they are out of
// view (the pictures) or folded (the texts too): the costliest to make.
constexpr int PANEL_PLOT = 1;   // the event plot's picture
constexpr int PANEL_PAGES = 2;  // the two page views' pictures
constexpr int PANEL_COST = 4;   // the cost tables
constexpr int PANEL_SOURCE = 8; // the Source tab: line, chain, data path, list

// ---- Where to open: the URL's moment -------------------------------------------------------

explain::Goal opening;
bool going = false; // frame, op, tour or mark given: open paused there
// The first session's controller, with the URL's condition and pixel.
explain::Controller first_controller;

// ---- The session -------------------------------------------------------------------------

class Session {
public:
    explicit Session(explain::Controller controller = {})
        : machine_(opening.moment.timing), controller_(std::move(controller)),
          stepper_(machine_, run::Until::operations(1), [this](run::Stepper& s) { return stop(s); }) {
        // The effect reads the keyboard once a frame and ignores all but Space:
        // the page gives it nothing else, so that a link opens on the same moment.
        machine_.set_frame_hook([this](const pc::Frame&) {
            if (controller_.ending() || replay_) {
                machine_.deliver_scan_code(run::make_sequence(run::Key::space).bytes[0]);
            }
        });
    }

    int run() {
        show_state("running");
        slice_start_ms_ = emscripten_get_now();
        if (going) {
            go_to_opening();
        }
        return stepper_.run();
    }

    explain::Controller& controller() { return controller_; }
    // A step back asked for: the moment the run is to be replayed to.
    const std::optional<explain::Goal>& replay() const { return replay_; }

    // Rows of the operation list, as JSON.
    const char* rows(int first, int count) {
        described_.clear();
        inspect_web::rows_json(stepper_, controller_, first, count, described_);
        return described_.str().c_str();
    }
    const run::Stepper& stepper() const { return stepper_; }

    // The operation under (row, dot) of the event plot, as JSON; "{}" for none.
    const char* describe_at(int row, int dot) {
        inspect_web::Json& j = described_;
        j.clear();
        j.open();
        if (const auto under = controller_.op_under(stepper_, row, dot)) {
            inspect_web::details_json(explain::details(*under->log, under->index), j);
            j.text("frame", under->log == &stepper_.frame() ? "this frame" : "last frame");
            j.number("op", static_cast<double>(under->index + 1));
        }
        j.close();
        return j.str().c_str();
    }

    const char* export_events(explain::Command format) {
        const explain::Exported exported = controller_.export_of(stepper_, format);
        exported_.clear();
        exported_.open().text("name", exported.name).text("text", exported.text).close();
        return exported_.str().c_str();
    }

    void publish_now();

private:
    run::Until stop(run::Stepper&) {
        if (controller_.seeking()) {
            count_frame_to_go(frames_gone_ + machine_.retraces_since_mode_set());
        }
        const bool was_seeking = controller_.seeking();
        if (const auto next = controller_.arrive(stepper_)) {
            return *next;
        }
        if (was_seeking) {
            show_state("paused");
        }
        for (;;) {
            publish_now();
            const bool paused = controller_.paused();
            const int index = paused ? wait_for_command() : take_command();
            if (index >= 0 && index < static_cast<int>(explain::COMMANDS.size())) {
                const explain::Command command = explain::COMMANDS[static_cast<size_t>(index)].command;
                const auto next = controller_.obey(command, stepper_, command_value());
                if (controller_.paused() != paused) {
                    last_frame_ms_ = 0;
                    show_state(controller_.paused() ? "paused" : "running");
                }
                if (next) {
                    return *next;
                }
                if ((replay_ = controller_.take_rewind())) {
                    // Going back: this run ends (Space at the next frame) and
                    // inspect_run() replays a fresh one up to the goal.
                    return run::Until::end();
                }
                if (controller_.paused()) {
                    continue;
                }
            }
            if (!controller_.paused()) {
                const double now_ms = next_animation_frame();
                const double elapsed_s = last_frame_ms_ ? (now_ms - last_frame_ms_) / 1000 : -1;
                last_frame_ms_ = now_ms;
                return controller_.slice(stepper_, elapsed_s);
            }
        }
    }

    // Going to the URL's moment: the controller takes the run layer's shortcut
    // to its frame, counting the frames it runs on the way for the progress line.
    void go_to_opening() {
        const uint64_t target = opening.moment.frame;
        const uint64_t same = run::same_frame_in_first_period(target, run::STEPPER_EARLIEST_FRAME);
        frames_to_go_ = same + (same != target ? run::FIRST_PERIOD_FRAME + run::PERIOD_FRAMES : 0);
        show_progress(("Going to frame " + std::to_string(target) + "...").c_str());
        yield_to_browser(); // for the line to show
        controller_.go_to(opening, &stepper_, [this](uint64_t) { count_frame_to_go(++frames_gone_); });
    }

    // A turn for the browser every few tens of milliseconds, and how far it has got.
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

    static constexpr double SLICE_MS = 30;

    pc::Machine machine_;
    explain::Controller controller_; // kept across replays
    run::Stepper stepper_;
    std::optional<explain::Goal> replay_;
    uint64_t frames_to_go_ = 0; // going to the URL's frame: emulated in all, measuring and stepping
    uint64_t frames_gone_ = 0;  // of them, measuring
    double last_frame_ms_ = 0;
    double slice_start_ms_ = 0;
    explain::CostTexts cost_last_; // the last frame's, for cost_last_key_
    std::tuple<uint64_t, size_t, pc::Timing> cost_last_key_{~uint64_t{0}, 0, {}};
    inspect_web::Json record_;
    inspect_web::Json described_;
    inspect_web::Json exported_;
    std::vector<uint32_t> screen_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> plot_ = std::vector<uint32_t>(explain::PLOT_WIDTH * explain::PLOT_HEIGHT);
    std::vector<uint32_t> shown_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> drawn_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    std::vector<uint32_t> fresh_ = std::vector<uint32_t>(pc::FRAME_WIDTH * pc::FRAME_HEIGHT); // made, then compared
};

void Session::publish_now() {
    const pc::Machine& m = machine_;
    const explain::Controller& c = controller_;
    const uint16_t shown = m.crtc().latched_start_address & vga::PAGE_1_OFFSET;
    const uint16_t drawn = shown ^ vga::PAGE_1_OFFSET;
    // Running, the screen follows every frame; the texts, the plot and the page
    // views as often as the controller's pacing says. Paused, every stop whole.
    const bool texts = controller_.texts_due(emscripten_get_now() / 1000);
    // Each picture as the rows that changed since the page last took it.
    const auto rows_json = [](inspect_web::Json& j, const char* name, explain::PlotPicture::Rows rows) {
        j.list(name).number({}, rows.first).number({}, rows.end).end_list();
    };
    const explain::PlotPicture::Rows screen_rows = inspect_web::screen_pixels(m, screen_);
    inspect_web::Json& j = record_;
    j.clear();
    j.open()
        .number("frame", static_cast<double>(stepper_.frame().period))
        .number("op", static_cast<double>(stepper_.frame().ops.size()))
        .number("operations", static_cast<double>(stepper_.operations()))
        .number("steps", static_cast<double>(c.steps()))
        .number("commands", static_cast<double>(c.commands()))
        .text("timing", pc::timing_name(m.timing()))
        .flag("paused", c.paused())
        .number("line", m.beam_line())
        .number("dot", m.beam_dot())
        .number("row", explain::plot_row(m.beam_line()))
        .number("shownSegment", shown ? vga::PAGE_1 : vga::PAGE_0)
        .text("sourceName", stepper_.frame().ops.empty() ? "" : explain::source_name(stepper_.frame().ops.back()))
        .flag("texts", texts);
    rows_json(j, "screenRows", screen_rows);
    if (!texts) {
        j.close();
        publish(j.str().c_str(), screen_.data(), nullptr, nullptr, nullptr);
        return;
    }
    // Paused, every panel whole; playing, only those the page shows. A picture
    // left out keeps what the page last took, so its next rows are the ones
    // changed since.
    const int panels = c.paused() ? ~0 : shown_panels();
    const explain::LastStep step = c.last_step(stepper_);
    if (panels & PANEL_PLOT) {
        rows_json(j, "plotRows", inspect_web::plot_pixels(stepper_, c, plot_.data()));
    }
    for (const auto& [start, kept, name] : {std::tuple{shown, &shown_, "shownRows"}, {drawn, &drawn_, "drawnRows"}}) {
        if (!(panels & PANEL_PAGES)) {
            break;
        }
        inspect_web::page_pixels(m, start, c.plane(), fresh_.data());
        if (c.paused()) {
            inspect_web::brighten_writes(step.writes, c.fade(), start, fresh_.data());
        }
        rows_json(j, name, inspect_web::changed_rows(fresh_, *kept, pc::FRAME_WIDTH));
    }
    explain::Texts said = explain::texts(stepper_, c, step, false);
    if (panels & PANEL_COST) {
        // The last frame's table is made once, when that frame ends: only the
        // frame in progress changes from one picture to the next.
        const run::FrameLog& ended = stepper_.last_frame();
        const auto key = std::tuple{ended.period, ended.ops.size(), m.timing()};
        if (key != cost_last_key_) {
            cost_last_ = explain::cost_texts(ended, m.timing());
            cost_last_key_ = key;
        }
        said.cost_now = explain::cost_texts(stepper_.frame(), m.timing());
        said.cost_last = cost_last_;
    }
    inspect_web::texts_json(said, j);
    if (panels & PANEL_SOURCE) {
        inspect_web::cause_json(stepper_, c, j);
    }
    if (panels & (PANEL_SOURCE | PANEL_PLOT)) {
        inspect_web::picked_json(stepper_, c, j);
    }
    if (step.operation) {
        j.open("lastOp");
        inspect_web::details_json(*step.operation, j);
        j.close();
    }
    const explain::PlotView& plot = c.plot_view();
    const explain::PageView& page = c.page_view();
    j.open("plotView").number("left", plot.left).number("dots", plot.dots).number("top", plot.top);
    j.number("lines", plot.lines).close();
    j.open("pageView").number("x", page.x).number("y", page.y).number("width", page.width);
    j.number("height", page.height()).close();
    j.number("plane", c.plane())
        .number("fade", static_cast<double>(c.fade()))
        .number("slowDown", c.slow_down())
        .flag("previousFrame", c.previous_frame())
        .list("counters");
    const run::FrameLog& now = stepper_.frame();
    const run::FrameLog& before = stepper_.last_frame();
    for (int k = 0; k < run::OP_KINDS; ++k) {
        j.list()
            .number({}, static_cast<double>(now.by_kind[k]))
            .number({}, static_cast<double>(before.by_kind[k]))
            .flag({}, c.filter()[k])
            .end_list();
    }
    j.end_list().close();
    publish(j.str().c_str(), screen_.data(), plot_.data(), shown_.data(), drawn_.data());
}

std::unique_ptr<Session> session;
inspect_web::Json model;
std::string error;
char condition_text[256];

} // namespace

// ---- What inspect.js calls ----------------------------------------------------------------

extern "C" {

// The command table, the pictures' sizes and the kinds, as JSON: read once.
EMSCRIPTEN_KEEPALIVE const char* inspect_model() {
    if (model.str().empty()) {
        inspect_web::model_json(model);
    }
    return model.str().c_str();
}

// Takes the URL's query as the page read it (URLSearchParams): the values of
// frame, op, timing, tour and mark, each null when absent. Returns "" when they
// are good (keys that are not ours are left alone: links shared on the web pick
// up others), else what is wrong; the run must then not start.
EMSCRIPTEN_KEEPALIVE const char* inspect_open(const char* frame, const char* op, const char* timing, const char* tour,
                                              const char* mark) {
    error.clear();
    explain::Moment moment;
    const std::pair<const char*, const char*> values[] = {
        {"frame", frame}, {"op", op}, {"timing", timing}, {"tour", tour}};
    for (const auto& [key, value] : values) {
        if (value && !explain::set_moment_value(moment, key, value, error)) {
            return error.c_str();
        }
    }
    opening = explain::Goal{moment};
    opening.op = op != nullptr;
    if (mark) {
        const auto marks = run::ValueRule::number(0, run::MARK_KINDS - 1);
        const auto n = marks.read(mark);
        if (!n) {
            error = "mark: ";
            marks.refuse<false>(mark, error);
            return error.c_str();
        }
        opening.mark = static_cast<int>(*n);
    }
    going = frame || op || tour || mark;
    return "";
}

// Runs the effect until it ends; returns its exit code. Suspends at every stop
// (the call returns a Promise to the page).
EMSCRIPTEN_KEEPALIVE int inspect_run() {
    session = std::make_unique<Session>(std::move(first_controller));
    int code = session->run();
    // A step back: the run is deterministic, so a fresh one replayed up to the
    // goal is at that moment, with the controller (views, counts) as it was.
    while (session->replay()) {
        opening = *session->replay();
        going = true;
        explain::Controller kept = std::move(session->controller());
        session.reset();
        session = std::make_unique<Session>(std::move(kept));
        code = session->run();
    }
    return code;
}

// The URL's condition (until) and pixel ("X,Y" of the screen), each null when
// absent: "" when good, else what is wrong; the run must then not start.
EMSCRIPTEN_KEEPALIVE const char* inspect_open_cause(const char* until, const char* pixel) {
    error.clear();
    if (until) {
        std::string why;
        const auto condition = explain::parse_condition(until, why);
        if (!condition) {
            error = "until: " + run::escaped(why); // a link's text, its control characters escaped
            return error.c_str();
        }
        first_controller.set_condition(*condition);
    }
    if (pixel) {
        std::string why;
        const auto picked = explain::parse_pixel(pixel, why);
        if (!picked) {
            error = "pixel: " + why;
            return error.c_str();
        }
        first_controller.set_pixel(*picked);
    }
    return "";
}

// Where the page puts the Operations tab's condition (UTF-8, at most 255 bytes
// and a 0) for inspect_set_condition to read: the run may be suspended, when the
// page cannot hand the module a string through ccall.
EMSCRIPTEN_KEEPALIVE char* inspect_condition_buffer() { return condition_text; }

// The condition to run to, from that buffer: "" when set, else what is wrong.
EMSCRIPTEN_KEEPALIVE const char* inspect_set_condition() {
    error.clear();
    condition_text[sizeof condition_text - 1] = 0;
    if (const auto condition = explain::parse_condition(condition_text, error)) {
        if (session) {
            session->controller().set_condition(*condition);
            session->publish_now();
        }
    }
    return error.c_str();
}

// Rows first to first + count of the operation list: [[text, this frame, of the picked line], ...].
EMSCRIPTEN_KEEPALIVE const char* inspect_rows(int first, int count) {
    return session ? session->rows(first, count) : "[]";
}

// The effect's source files, [[name, text], ...]: read once.
EMSCRIPTEN_KEEPALIVE const char* inspect_files() {
    static inspect_web::Json files;
    if (files.str().empty()) {
        inspect_web::files_json(files);
    }
    return files.str().c_str();
}

// The pointer on the plot or the page views: fractions of the picture, the
// wheel in notches (> 0 zooms in), the plot's dots when `across`.
EMSCRIPTEN_KEEPALIVE void inspect_zoom_plot(double at_x, double at_y, double wheel, double drag_x, double drag_y,
                                            int across) {
    if (session) {
        session->controller().zoom_plot(at_x, at_y, wheel, drag_x, drag_y, across != 0);
        session->publish_now();
    }
}

EMSCRIPTEN_KEEPALIVE void inspect_zoom_pages(double at_x, double at_y, double wheel, double drag_x, double drag_y) {
    if (session) {
        session->controller().zoom_pages(at_x, at_y, wheel, drag_x, drag_y);
        session->publish_now();
    }
}

// The operation under plot position (row, dot), as JSON.
EMSCRIPTEN_KEEPALIVE const char* inspect_describe_at(int row, int dot) {
    return session ? session->describe_at(row, dot) : "{}";
}

// The events of the frame on screen and the one before, for the export command
// at `index` in the table: {name, text}.
EMSCRIPTEN_KEEPALIVE const char* inspect_export(int index) {
    if (!session || index < 0 || index >= static_cast<int>(explain::COMMANDS.size())) {
        return "{}";
    }
    return session->export_events(explain::COMMANDS[static_cast<size_t>(index)].command);
}

// The Sine and mirror panel at the moment shown (inspect_web/sine.hpp), its
// picture at inspect_sine_picture() after it.
EMSCRIPTEN_KEEPALIVE const char* inspect_sine() { return session ? inspect_web::sine_json(session->stepper()) : "{}"; }
EMSCRIPTEN_KEEPALIVE const uint32_t* inspect_sine_picture() { return inspect_web::sine_picture(); }

} // extern "C"
