// The inspector's controller: what both inspectors (the Dear ImGui window in
// inspect/ and the page in inspect_web/) do with what the user asks, below both.
// An inspector is a renderer: it turns its keys, buttons and pointer into the
// commands of one table (COMMANDS) and draws what the Controller and the model
// hand it. Everything that decides where the run stops next, what the tour
// stands on, how fast the emulated PC runs against the wall clock, how the plot
// is drawn and which operation lies under a dot of it lives here, once.
//
// How to add...
// -------------
//   - a command (a step, a tour move, a view change): its name in `Command`, one
//     row in COMMANDS (commands.cpp: its id, label, desktop key, page keys,
//     description), and what it does in Controller::obey (controller.cpp), which
//     returns the run::Until it leads to, or nothing to stay at this stop. Both
//     inspectors map their keys and show their buttons and key hints from the
//     table; nothing else changes. A command the host carries out (a file, the
//     clipboard, the window) is flagged `host`: obey() leaves it alone and each
//     renderer does it with what the Controller hands it (export_of, link).
//   - a register or a field: one row in REGISTERS (registers.cpp, see
//     registers.hpp): its block, index, names, bits, how to show it and how to
//     read it. The Registers panels of both inspectors, what-changed, the
//     events' wording and the page's record all read that table.
//   - a panel: its facts in `Texts` (texts.hpp), made once in texts.cpp, and its
//     Panel id for the tour; then its drawing in each renderer (a panel
//     function in inspect/panels.cpp, a section in inspect_web/shell.html that
//     inspect.js fills from the record's key of the same name). A panel of
//     lines only needs none of that: a PanelText in Texts::extra is drawn by
//     both renderers as it stands.
// Drawing rules (colours, the plot's shading, what a recent write looks like)
// belong with the pictures (pictures.hpp), which both renderers copy as they
// are, each into its own byte order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "explain/chain.hpp"
#include "explain/explain.hpp"
#include "explain/find.hpp"
#include "explain/refresh.hpp"
#include "pc/machine.hpp"
#include "run/kinds.hpp"
#include "run/stepper.hpp"

namespace explain {

// ---- The commands (commands.cpp) -----------------------------------------------------------

enum class Command : uint8_t {
    run_pause,
    step_operation,
    step_mark,
    step_band,
    step_frame,
    tour_next,
    tour_previous,
    tour_off,
    plane_view,     // value: -1 (palette) to 3; no value (-2): the next view
    previous_frame, // the plot shows the whole previous frame (value 1) or this one so far (0)
    filter,         // value: an OpKind, shown or hidden in the plot by turns
    slow_motion,    // value: run at 1/value of real speed
    fade,           // value: a write stays brighter for this many operations
    zoom_in,        // the plot's lines, about the beam
    zoom_out,
    zoom_whole,
    zoom_busy, // the plot's lines to the last frame's busy time
    pages_whole,
    what_if, // value: one of what_if_choices() by its index, -1 none
    copy_link,
    export_csv,
    export_json,
    screenshot,
    fullscreen,
    // Finding a moment and what made it (find.hpp, chain.hpp).
    step_back_operation,
    step_back_mark,
    step_back_frame,
    step_line,    // to the first operation of the next scan line
    run_to,       // to the next operation that meets the condition (set_condition)
    select_line,  // value: a SourceLine as file * LINE_VALUE + line; its next operation
    select_pixel, // value: pixel_value(): that pixel's chain
    end,
};

struct CommandInfo {
    Command command;
    const char* id;          // the script's word and the page's button id: "step-op"
    const char* label;       // the button: "Operation"
    const char* desktop_key; // SDL's key name, "Alt+" before it for a chord ("" none)
    const char* page_keys;   // KeyboardEvent.code values, space-separated ("" none)
    const char* description; // one sentence for a tooltip, --help and the man page
    bool repeats;            // held down, the key (or button) does it again
    bool host;               // the renderer does it (a file, the clipboard, the window)
};
constexpr size_t COMMAND_COUNT = static_cast<size_t>(Command::end) + 1;
extern const std::array<CommandInfo, COMMAND_COUNT> COMMANDS;
const CommandInfo& command_info(Command command);
// The command whose id is `id` ("step-op"), as a script or the page names it.
std::optional<Command> command_named(std::string_view id);
// The keys as a person reads them: "F6", "F6 or O", "Alt+Enter".
std::string desktop_key_text(const CommandInfo& info);
std::string page_key_text(const CommandInfo& info);

// ---- The plot's geometry, its picture and what lies under a dot (plot.cpp) ----------------------

// The plot has a pixel for each dot of each line of the period, rows from the
// retrace that begins the period (line 412 is row 0) down to the line before it:
// a frame's work reads top to bottom in one piece, whichever line it starts on.
constexpr int PLOT_WIDTH = pc::DOTS_PER_LINE;
constexpr int PLOT_HEIGHT = pc::LINES_PER_FRAME;
constexpr int plot_row(int line) { return (line - pc::RETRACE_FIRST_LINE + pc::LINES_PER_FRAME) % pc::LINES_PER_FRAME; }
constexpr int line_of_row(int row) { return (row + pc::RETRACE_FIRST_LINE) % pc::LINES_PER_FRAME; }
static_assert(plot_row(pc::RETRACE_FIRST_LINE) == 0 && line_of_row(plot_row(7)) == 7);

// The part of the plot shown: dots [left, left + dots) across, rows [top, top +
// lines) down, stretched over the picture's PLOT_WIDTH x PLOT_HEIGHT pixels.
struct PlotView {
    double left = 0;
    double dots = PLOT_WIDTH;
    double top = 0;
    double lines = PLOT_HEIGHT;
    bool whole() const { return left == 0 && top == 0 && dots == PLOT_WIDTH && lines == PLOT_HEIGHT; }
};
constexpr double PLOT_MIN_DOTS = 8;
constexpr double PLOT_MIN_LINES = 2;

// The kinds the plot shows, one flag each.
using KindFilter = std::array<bool, run::OP_KINDS>;
KindFilter default_filter(); // run::OP_KIND_TABLE's choice

// The picture: every operation of `now` of a shown kind over the dots the beam
// crossed while it lasted, on the shading of blanking and retrace; with
// `before`, the period before faintly where this one has not got to yet.
// PLOT_WIDTH x PLOT_HEIGHT pixels, 0x00RRGGBB.
void plot_pixels(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                 const KindFilter& shown, const PlotView& view, uint32_t* out);

// The plot's picture kept from one drawing to the next: plot_pixels() at first,
// then, while the period, the view, the filter and the timing stay, only the
// picture rows that the operations run since (and the faint ones they hide) lie
// on are drawn again. Its pixels are always plot_pixels()' for the same logs.
class PlotPicture {
public:
    // Picture rows [first, end) drawn again by an update; none when first == end.
    struct Rows {
        int first = 0;
        int end = 0;
        bool empty() const { return first >= end; }
    };
    Rows update(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                const KindFilter& shown, const PlotView& view);
    const std::vector<uint32_t>& pixels() const { return pixels_; }

private:
    std::vector<uint32_t> pixels_; // PLOT_WIDTH x PLOT_HEIGHT, 0x00RRGGBB
    // What it shows: the operations of now_ up to drawn_, over before_'s
    // faint ones later than reached_ into the period.
    const run::FrameLog* now_ = nullptr;
    uint64_t period_ = 0;
    pc::Ticks start_ = 0;
    size_t drawn_ = 0;
    pc::Ticks reached_ = 0;
    const run::FrameLog* before_ = nullptr;
    uint64_t before_period_ = 0;
    size_t before_size_ = 0;
    pc::TimingPreset cost_{};
    KindFilter shown_{};
    PlotView view_;
    std::vector<uint8_t> lines_; // per plot row: an operation drawn again lies on it
    std::vector<uint8_t> rows_;  // per picture row: drawn again
};

// The operation under plot position (row, dot): of the operations drawn there,
// the nearest within a slack of a few picture pixels (the later one on a tie,
// as it is drawn over the other), this period's before the faint one's.
struct OpAt {
    const run::FrameLog* log = nullptr;
    size_t index = 0;
};
std::optional<OpAt> op_under(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                             const KindFilter& shown, const PlotView& view, int row, int dot);

// Zoom by the wheel about `at` (0 to 1 across the picture), pan by `drag` (a
// fraction of the picture), within [0, whole) and no narrower than min_span.
// `wheel` > 0 zooms in, by 0.8 a notch.
void zoom_and_pan(double& start, double& span, double whole, double at, double wheel, double drag, double min_span);

// ---- The page views' window onto a page ---------------------------------------------------------

// Its top-left pixel and its width in page pixels; the height keeps the page's aspect.
struct PageView {
    double x = 0;
    double y = 0;
    double width = pc::FRAME_WIDTH;
    double height() const { return width * pc::FRAME_HEIGHT / pc::FRAME_WIDTH; }
};
constexpr double PAGE_MIN_WIDTH = 16; // 2 bytes across

// ---- Where the run goes next (controller.cpp) ----------------------------------------------------

// A moment to open at (a link): the model's moment and what the page adds, the
// mark a link made at a mark names, which the operation count alone would open
// just before.
struct Goal {
    Moment moment;
    bool op = false; // op given: that operation exactly, the tour only if it stops there
    int mark = -1;   // then on to this mark
};

// What the host writes for an export: the file's name and its text.
struct Exported {
    std::string name;
    std::string text;
    size_t operations = 0;
};

// A command's value for a line of the source and for a pixel of a page.
constexpr int LINE_VALUE = 100000;
constexpr int line_value(SourceLine line) { return line.file * LINE_VALUE + line.line; }
struct PixelPick {
    bool drawn_page = false; // the page being drawn, else the page on screen
    int x = 0;
    int y = 0; // 0 to 200 (row 200: the pattern row)
};
constexpr int pixel_value(PixelPick p) { return (p.drawn_page ? 1 << 17 : 0) | p.y << 9 | p.x; }
constexpr PixelPick pixel_of(int value) { return {(value >> 17 & 1) != 0, value & 0x1FF, value >> 9 & 0xFF}; }
// A link's pixel, "X,Y" of the screen; nothing, with the reason in error, for another text.
std::optional<PixelPick> parse_pixel(std::string_view text, std::string& error);
static_assert(pixel_of(pixel_value({true, 319, 200})).x == 319 && pixel_of(pixel_value({true, 319, 200})).y == 200);

// What the Source panel shows: the file of the operation in view, its line, and
// that line's instructions in TUBES.COM.
struct SourceView {
    SourceLine line;                              // none when the operation is no line of the effect's
    std::vector<std::string_view> lines;          // the file's
    std::vector<const Instruction*> instructions; // the line's
    std::string title;                            // "render/compose.cpp:48: 1 of 283 operations of this line so far"
};

class Controller {
public:
    Controller();

    // First thing at every stop: on the way to a tour stop or a moment, how far
    // to run on; nothing when this stop is one to show.
    std::optional<run::Until> arrive(const run::Stepper& stepper);
    // A command at a stop: how far to run, or nothing to stay at this stop (a
    // change of view, or a host's command).
    std::optional<run::Until> obey(Command command, const run::Stepper& stepper, int value = -2);
    // Running: the emulated time for `elapsed` seconds of wall time since the
    // last picture (negative: the first), slowed down as asked, at most
    // MAX_SLICE_S after a stall.
    run::Until slice(const run::Stepper& stepper, double elapsed);
    // Open at a moment: the stops on the way are not shown (arrive() runs on
    // through them), then the run pauses there. Given the stepper before it
    // runs, a far frame is reached by the run layer's shortcut (run/seek.hpp),
    // each_frame called as it goes, for a host that shows progress or yields.
    void go_to(const Goal& goal, run::Stepper* not_yet_run = nullptr,
               const std::function<void(uint64_t frame)>& each_frame = {});
    // The tour's words for wherever the stepper stands (a recording narrates as it runs).
    void narrate(const run::Stepper& stepper);
    // The registers as they stand, for what the next stop calls changed (for a
    // front end that runs the stepper itself, as the recorder does).
    void remember(const run::Stepper& stepper);
    // Gestures on the plot and the page views: `at` and `drag` as fractions of
    // the picture, `wheel` in notches (> 0 zooms in); the plot's wheel zooms its
    // lines, or its dots when `across`.
    void zoom_plot(double at_x, double at_y, double wheel, double drag_x, double drag_y, bool across);
    void zoom_pages(double at_x, double at_y, double wheel, double drag_x, double drag_y);

    // Pacing. Running, the emulated PC follows the wall clock in slices of the
    // time since the last picture; what each picture draws follows one rule
    // (refresh.hpp): the screen at every picture, the panels' texts, which change
    // faster than anyone reads them, at most TEXTS_HZ times a second, and
    // everything after a change. Every command is a change; a renderer adds its
    // own (input, a new size, an exposed window). Paused and idle(), nothing is
    // to be drawn until something changes.
    static constexpr double MAX_SLICE_S = 0.03;
    static constexpr double FIRST_SLICE_S = 1.0 / 60;
    static constexpr double TEXTS_HZ = RefreshRule::PANELS_HZ;
    Refresh refresh(double now_s) { return refresh_.due(paused_, now_s); }
    bool texts_due(double now_s) { return refresh(now_s).panels; }
    void changed() { refresh_.changed(); }
    bool idle() const { return refresh_.idle(paused_); }

    bool paused() const { return paused_; }
    bool ending() const { return ending_; }
    bool seeking() const { return goal_.has_value(); }
    int tour() const { return tour_; } // the tour's stop shown, -1 for none
    uint64_t steps() const { return steps_; }
    uint64_t commands() const { return commands_; } // commands obeyed, of every kind
    int slow_down() const { return slow_down_; }
    uint64_t fade() const { return fade_; }
    int plane() const { return plane_; }
    int what_if() const { return what_if_; } // the What-if panel's choice, -1 none
    bool previous_frame() const { return previous_frame_; }
    const KindFilter& filter() const { return filter_; }
    const PlotView& plot_view() const { return plot_view_; }
    const PageView& page_view() const { return page_view_; }
    const std::string& message() const { return message_; }
    void say(std::string message) { message_ = std::move(message); }
    // The registers as they stood at the stop before this one's step.
    const Registers& before() const { return before_; }

    // The log the plot shows: this frame so far, or the whole previous one.
    const run::FrameLog& plotted(const run::Stepper& stepper) const;
    // The plot's picture as the view and filter have it.
    void plot_picture(const run::Stepper& stepper, uint32_t* out) const;
    // The same, kept from the last call (PlotPicture), with the rows drawn
    // again since, for a renderer that keeps the picture too and is the only
    // one to ask.
    const std::vector<uint32_t>& kept_plot(const run::Stepper& stepper, PlotPicture::Rows* changed) const;
    // The operation under a plot position of the picture, if any.
    std::optional<OpAt> op_under(const run::Stepper& stepper, int row, int dot) const;
    // What changed at the last step (the operation, the registers, recent writes).
    LastStep last_step(const run::Stepper& stepper) const;
    // The moment as a link's query ("?frame=...&op=...", "&mark=" at a mark, the tour's stop).
    std::string link(const run::Stepper& stepper) const;
    // The plotted frame's events, as CSV or JSON, and the file's name.
    Exported export_of(const run::Stepper& stepper, Command format) const;

    // ---- Finding a moment and what made it -------------------------------------
    // A step back is a replay: obey() leaves the moment here, and the renderer
    // starts a fresh machine and stepper, then go_to() it. Taken once.
    std::optional<Goal> take_rewind() { return std::exchange(rewind_, std::nullopt); }
    void set_condition(const Condition& condition) { condition_ = condition; }
    const Condition& condition() const { return condition_; }
    // The line picked in the Source panel (its operations stand out in the plot and the list).
    const std::optional<SourceLine>& picked_line() const { return picked_line_; }
    const std::optional<PixelPick>& picked_pixel() const { return picked_pixel_; }
    // A link's pixel, before the run starts (the select_pixel command at a stop).
    void set_pixel(const PixelPick& pixel) { picked_pixel_ = pixel; }
    // The operation the panels show: the one hovered, else the last one run.
    std::optional<OpRef> focus(const run::Stepper& stepper, const std::optional<OpAt>& hovered) const;
    SourceView source_view(const run::Stepper& stepper, const std::optional<OpRef>& op) const;
    std::optional<PixelChain> chain(const run::Stepper& stepper) const;

private:
    std::optional<run::Until> find(const run::Stepper& stepper);

    std::optional<run::Until> seek(const run::Stepper& stepper);

    bool paused_ = false;
    bool ending_ = false;
    int tour_ = -1;
    int touring_to_ = -1; // on the way to that stop
    uint64_t steps_ = 0;  // steps and tour moves taken
    uint64_t commands_ = 0;
    int slow_down_ = 1;
    uint64_t fade_ = 2000;
    int plane_ = -1;
    int what_if_ = -1;
    bool previous_frame_ = false;
    KindFilter filter_;
    PlotView plot_view_;
    mutable PlotPicture plot_;
    PageView page_view_;
    std::string message_;
    Registers before_;
    std::optional<Goal> goal_;
    bool reached_ = false;   // the goal's frame and operation (then its mark or tour stop)
    bool mark_seen_ = false; // on the way to its mark
    RefreshRule refresh_;
    // Finding a moment.
    std::optional<Goal> rewind_;
    Condition condition_;
    std::optional<Condition> finding_; // running to it
    uint64_t finding_from_ = 0;        // the period the run to it began in
    std::optional<SourceLine> picked_line_;
    std::optional<PixelPick> picked_pixel_;
};

// Whether the stepper stands at a mark: no operation has run since it.
bool at_mark(const run::Stepper& stepper);

} // namespace explain
