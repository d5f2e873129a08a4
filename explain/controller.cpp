// The controller both inspectors share: commands to stops, the tour's place, the
// way to a moment, the pacing against the wall clock, and the views' state.
#include "explain/controller.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "run/seek.hpp"
#include "run/values.hpp"

namespace explain {

namespace {

// Translates the four forward steps of obey into a stop for the stepper. step_operation has no
// case of its own: it is the default, one bus operation.
run::Until step_until(Command command) {
    switch (command) {
    case Command::step_mark: return run::Until::next_mark();
    // Waits for the drawer's mark in particular, where step_mark above takes the next mark
    // whatever its id.
    case Command::step_band: return run::Until::next_mark(marks::MARK_DRAWER);
    case Command::step_frame: return run::Until::next_frame();
    default: return run::Until::operations(1);
    }
}

} // namespace

// True while no operation has been logged since the last mark. A mark records how many operations
// came before it: with mark_ops.back() at 120 this holds while ops.size() is 120 and ends with the
// next operation. The empty test has to come before back(), since a new frame may have no mark
// yet.
bool at_mark(const run::Stepper& stepper) {
    const run::FrameLog& frame = stepper.frame();
    return stepper.last_mark() && !frame.mark_ops.empty() && frame.mark_ops.back() == frame.ops.size();
}

Controller::Controller() : filter_(default_filter()) {}

// Asked at a stop: gives the next stop while something is still under way, or nothing when the run
// has got where it was sent. The order is a priority: ending, then a goal, then a condition, then
// a tour stop. A stage that has finished falls through to the next.
std::optional<run::Until> Controller::arrive(const run::Stepper& stepper) {
    // Tested first, so that a pending goal, search or tour cannot hold up the end of the program.
    if (ending_) {
        return run::Until::end();
    }
    if (goal_) {
        if (const auto next = seek(stepper)) {
            return next;
        }
        // seek has nothing more to ask for, so the goal is dropped and the run held; without the
        // pause it would run straight on past the moment asked for.
        goal_.reset();
        paused_ = true;
    }
    // find clears finding_ itself, both on a match and on giving up, so an empty answer here means
    // the search is over.
    if (finding_) {
        if (const auto next = find(stepper)) {
            return next;
        }
    }
    if (touring_to_ >= 0) {
        // On the way to a tour stop: on to the frame and operation it stands at.
        if (!at_tour_stop(stepper, touring_to_)) {
            return tour_until(stepper, touring_to_);
        }
        // The place in the tour is set on arrival and not before, so a link made on the way does
        // not claim a stop the run has not reached.
        tour_ = touring_to_;
        touring_to_ = -1;
    }
    return std::nullopt;
}

// Carries out a command and returns the stop to run to, or nothing when the stepper need not run
// for it. Commands that change a view break out to the final return. A step back cannot be
// expressed as a stop ahead, so it is left in rewind_ as a goal for a replay. What value means
// depends on the command, and some ignore it.
std::optional<run::Until> Controller::obey(Command command, const run::Stepper& stepper, int value) {
    const pc::Machine& machine = stepper.machine();
    refresh_.changed(); // the stop it leads to, or this one as it now looks
    ++commands_;
    switch (command) {
    case Command::run_pause:
        paused_ = !paused_;
        if (!paused_) {
            tour_ = -1; // running on leaves the tour's stop, and the link says so
        }
        return std::nullopt;
    case Command::step_operation:
    case Command::step_mark:
    case Command::step_band:
    case Command::step_frame:
        paused_ = true;
        ++steps_;
        tour_ = -1;
        // Taken before the step runs: last_step compares these with the registers after it, so a
        // later capture would show nothing as changed.
        before_ = registers(machine);
        return step_until(command);
    case Command::tour_next:
    case Command::tour_previous:
        paused_ = true;
        ++steps_;
        before_ = registers(machine);
        // Worked out from tour_ before the next line clears it; the other way round, each tour
        // step would count from -1 instead of from the present stop.
        touring_to_ = command == Command::tour_next ? tour_next(tour_) : tour_previous(tour_);
        tour_ = -1;
        if (command == Command::tour_previous) {
            // The stop before lies behind: the run is replayed up to it, as a
            // step back is, rather than run on a whole turn of the figure.
            if (const auto behind = tour_behind(stepper, touring_to_)) {
                // The replay takes over from here. Left set, touring_to_ would make arrive run on
                // towards the stop as well.
                touring_to_ = -1;
                rewind_ = Goal{*behind, true, -1};
                return std::nullopt;
            }
        }
        // The run may already stand at the stop wanted. Asking for a stop ahead would then leave
        // it, so the place is noted and nothing is run.
        if (at_tour_stop(stepper, touring_to_)) {
            tour_ = touring_to_;
            touring_to_ = -1;
            return std::nullopt;
        }
        return tour_until(stepper, touring_to_);
    case Command::tour_off: tour_ = -1; return std::nullopt;
    // A value from -1 to 3 is taken as given; any other steps through the cycle -1, 0, 1, 2, 3 and
    // back to -1.
    case Command::plane_view: plane_ = value >= -1 && value <= 3 ? value : (plane_ == 3 ? -1 : plane_ + 1); break;
    // -2 flips the setting, 0 turns it off and any other value turns it on.
    case Command::previous_frame: previous_frame_ = value == -2 ? !previous_frame_ : value != 0; break;
    case Command::filter:
        if (value >= 0 && value < run::OP_KINDS) {
            filter_[value] = !filter_[value];
        }
        break;
    // The lower bound of 1 matters: slice divides by slow_down_.
    case Command::slow_motion: slow_down_ = std::clamp(value, 1, 1000); break;
    case Command::fade: fade_ = static_cast<uint64_t>(std::clamp(value, 1, 1'000'000)); break;
    case Command::zoom_in:
    case Command::zoom_out: {
        // The middle of the beam's row as a fraction of the visible lines, the point the zoom
        // holds on to. With top 0 and 400 lines, row 99 gives 99.5 / 400, about 0.249. A beam
        // outside the view is clamped to 0 or 1, so the zoom works about the nearer edge.
        const double at = std::clamp((plot_row(machine.beam_line()) + 0.5 - plot_view_.top) / plot_view_.lines, 0.0,
                                     1.0);
        zoom_and_pan(plot_view_.top, plot_view_.lines, PLOT_HEIGHT, at, command == Command::zoom_in ? 3.1 : -3.1, 0,
                     PLOT_MIN_LINES);
        break;
    }
    case Command::zoom_whole: plot_view_ = PlotView{}; break;
    case Command::zoom_busy: {
        // The drawing, from the retrace to the start of the next wait.
        const BandArithmetic a = band_arithmetic(stepper.last_frame(), machine.timing());
        // Reset first, so that the left edge, width and top are those of the whole frame and the
        // next line narrows the lines alone.
        plot_view_ = PlotView{};
        // One line more than the work took, within limits: 120 busy lines show 121, while 1.5
        // would give 2.5 and is raised to 4.
        plot_view_.lines = std::clamp(a.busy_lines + 1, 4.0, static_cast<double>(PLOT_HEIGHT));
        break;
    }
    case Command::pages_whole: page_view_ = PageView{}; break;
    case Command::what_if:
        // An index outside WHAT_IF_CHOICES becomes -1, so what_if_ never holds an index past the
        // table.
        what_if_ = value >= -1 && value < static_cast<int>(WHAT_IF_CHOICES.size()) ? value : -1;
        break;
    case Command::step_back_operation:
    case Command::step_back_mark:
    case Command::step_back_frame: {
        const std::optional<Back> back = command == Command::step_back_operation ? back_one_operation(stepper)
                                         : command == Command::step_back_mark    ? back_one_mark(stepper)
                                                                                 : back_one_frame(stepper);
        paused_ = true;
        tour_ = -1;
        // With nothing to go back to, the run still pauses and leaves the tour, but no step is
        // counted and no replay is asked for.
        if (!back) {
            message_ = "nothing before this moment to go back to";
            return std::nullopt;
        }
        ++steps_;
        // The mark goes along with the moment because a moment counts operations and a mark lies
        // between two of them; seek runs on to it after the moment is reached.
        rewind_ = Goal{back->moment, true, back->mark};
        return std::nullopt;
    }
    case Command::step_line:
        paused_ = true;
        ++steps_;
        tour_ = -1;
        before_ = registers(machine);
        return next_scan_line(stepper);
    case Command::select_line:
    case Command::run_to: {
        // A copy: picking a source line searches for that line alone and leaves condition_, which
        // link writes out, as the user gave it.
        Condition wanted = condition_;
        if (command == Command::select_line) {
            const SourceLine line{value / LINE_VALUE, value % LINE_VALUE};
            if (line_text(line).empty() && line.line != 1) {
                return std::nullopt;
            }
            picked_line_ = line;
            wanted = Condition{};
            wanted.source = line;
        }
        if (wanted.empty()) {
            message_ = "no condition to run to: give a kind, an address, a register, a source line or a scan line";
            return std::nullopt;
        }
        paused_ = true;
        ++steps_;
        tour_ = -1;
        before_ = registers(machine);
        finding_ = wanted;
        // The frame the search starts in; find counts its limit of CONDITION_FRAMES from here.
        finding_from_ = stepper.frame().period;
        // Moves one operation on before find first looks. Otherwise an operation that already
        // meets the condition would be found again, and repeating the command would never leave
        // it.
        return run::Until::operations(1);
    }
    case Command::select_pixel:
        // A negative value takes the pick away; others are unpacked by pixel_of.
        if (value >= 0) {
            picked_pixel_ = pixel_of(value);
        } else {
            picked_pixel_.reset();
        }
        break;
    case Command::end: ending_ = true; return run::Until::end();
    case Command::copy_link:
    case Command::export_csv:
    case Command::export_json:
    case Command::screenshot:
    case Command::fullscreen: break; // the host's
    }
    return std::nullopt;
}

// Turns wall-clock time since the last slice into a stop in emulated time. A negative elapsed
// stands for no measurement yet and takes FIRST_SLICE_S. The cap at MAX_SLICE_S keeps a long gap
// between calls from being made up in one long run.
run::Until Controller::slice(const run::Stepper& stepper, double elapsed) {
    before_ = registers(stepper.machine());
    tour_ = -1;
    const double seconds = elapsed < 0 ? FIRST_SLICE_S : std::min(elapsed, MAX_SLICE_S);
    // Seconds to microseconds, slowed, then to ticks: 0.02 s at a slow_down_ of 10 is 2000
    // microseconds of emulated time, times TICKS_PER_US.
    const auto ticks = static_cast<pc::Ticks>(seconds * 1e6 / slow_down_ * pc::TICKS_PER_US);
    // At least one tick, since a short slice at a high slow_down_ can round down to 0 and the stop
    // would then be the present time.
    return run::Until::time(stepper.machine().now() + std::max<pc::Ticks>(ticks, 1));
}

// Sets the goal and clears the progress seek keeps, so nothing is left over from an earlier goal.
// The way there is then run stop by stop through arrive. The stepper is passed when it may take
// the shortcut to the goal's frame, and null otherwise.
void Controller::go_to(const Goal& goal, run::Stepper* not_yet_run,
                       const std::function<void(uint64_t frame)>& each_frame) {
    goal_ = goal;
    reached_ = false;
    mark_seen_ = false;
    if (not_yet_run) {
        run::take_shortcut_to_frame(*not_yet_run, goal.moment.frame, each_frame);
    }
}

void Controller::narrate(const run::Stepper& stepper) { tour_ = tour_stop_at(stepper); }

void Controller::remember(const run::Stepper& stepper) { before_ = registers(stepper.machine()); }

// The next stop on the way to the goal; nothing once there.
std::optional<run::Until> Controller::seek(const run::Stepper& stepper) {
    // goal_ must be set; arrive tests it before the call. The work goes in three stages over
    // several calls: to the moment, to the mark, to the tour stop.
    const Goal& goal = *goal_;
    const Moment& moment = goal.moment;
    // Once reached, the moment is not tested again. The later stages run past it, and a second
    // test would take that for having missed it.
    if (!reached_) {
        // Tested before arrived, because a moment already passed cannot be reached by running on.
        // It counts as reached, with a message saying why the run stands elsewhere.
        if (behind(stepper, moment)) {
            // The frame had fewer operations than asked: stop where it ended.
            message_ = "frame " + std::to_string(moment.frame) + " has fewer than " + std::to_string(moment.op) +
                       " bus operations: this is the start of the next one";
        } else if (!arrived(stepper, moment)) {
            return toward(stepper, moment);
        }
        reached_ = true;
    }
    if (goal.mark >= 0 && !mark_seen_) {
        // Set before the run to the mark is asked for, so the next call goes on to the tour stage
        // instead of running to yet another mark.
        mark_seen_ = true;
        return run::Until::next_mark(static_cast<uint8_t>(goal.mark));
    }
    if (moment.tour >= 0) {
        const bool there = at_tour_stop(stepper, moment.tour);
        // A goal with op set is held at its exact operation: it does not run on to the tour stop,
        // and tour_ becomes -1 if the stop is not there.
        if (!there && !goal.op) {
            return tour_until(stepper, moment.tour);
        }
        tour_ = there ? moment.tour : -1;
    }
    return std::nullopt;
}

void Controller::zoom_plot(double at_x, double at_y, double wheel, double drag_x, double drag_y, bool across) {
    refresh_.changed();
    PlotView& v = plot_view_;
    // The wheel works on one axis at a time, dots when across is set and lines otherwise; the
    // other axis gets 0. Drags move both.
    zoom_and_pan(v.left, v.dots, PLOT_WIDTH, at_x, across ? wheel : 0, drag_x, PLOT_MIN_DOTS);
    zoom_and_pan(v.top, v.lines, PLOT_HEIGHT, at_y, across ? 0 : wheel, drag_y, PLOT_MIN_LINES);
}

void Controller::zoom_pages(double at_x, double at_y, double wheel, double drag_x, double drag_y) {
    refresh_.changed();
    // Both axes by the same factor about the pointer, so that pixels stay square.
    PageView& v = page_view_;
    // The point of the page under the pointer, worked out with the old size. It has to come before
    // the width changes, as the new corner is placed to keep this point where it was.
    const double x = v.x + at_x * v.width;
    const double y = v.y + at_y * v.height();
    // Each wheel step scales the width by 0.8. A view at x 0, 200 wide, with the pointer in the
    // middle holds x = 100; one step makes it 160 wide and puts its left edge at 100 - 80 = 20,
    // before the limits apply.
    v.width = std::clamp(v.width * std::pow(0.8, wheel), PAGE_MIN_WIDTH, static_cast<double>(pc::FRAME_WIDTH));
    // A positive drag lowers the left edge, so the picture moves with the pointer. The upper limit
    // keeps the view inside the frame and is 0 when the view is as wide as the frame.
    v.x = std::clamp(x - (at_x + drag_x) * v.width, 0.0, pc::FRAME_WIDTH - v.width);
    v.y = std::clamp(y - (at_y + drag_y) * v.height(), 0.0, pc::FRAME_HEIGHT - v.height());
}

const run::FrameLog& Controller::plotted(const run::Stepper& stepper) const {
    return previous_frame_ ? stepper.last_frame() : stepper.frame();
}

// Copies the whole kept picture, so out must have room for as many pixels as kept_plot returns.
void Controller::plot_picture(const run::Stepper& stepper, uint32_t* out) const {
    const std::vector<uint32_t>& kept = kept_plot(stepper, nullptr);
    std::copy(kept.begin(), kept.end(), out);
}

const std::vector<uint32_t>& Controller::kept_plot(const run::Stepper& stepper, PlotPicture::Rows* changed) const {
    // When the previous frame is the one plotted, there is no older log to give, hence the null;
    // otherwise the frame before goes along with this one.
    const PlotPicture::Rows rows = plot_.update(plotted(stepper), previous_frame_ ? nullptr : &stepper.last_frame(),
                                                pc::timing_preset(stepper.machine().timing()), filter_, plot_view_);
    if (changed) {
        *changed = rows;
    }
    return plot_.pixels();
}

std::optional<OpAt> Controller::op_under(const run::Stepper& stepper, int row, int dot) const {
    // Takes the same logs, filter and view as kept_plot, so the operation found is one of the
    // picture on screen. The explain:: is needed because the member's name hides the free
    // function.
    return explain::op_under(plotted(stepper), previous_frame_ ? nullptr : &stepper.last_frame(),
                             pc::timing_preset(stepper.machine().timing()), filter_, plot_view_, row, dot);
}

LastStep Controller::last_step(const run::Stepper& stepper) const {
    // With no registers remembered yet, the present ones are compared with themselves, so none is
    // reported as changed.
    return explain::last_step(stepper, before_.empty() ? registers(stepper.machine()) : before_, fade_);
}

namespace {

// A query's value, percent-encoded where URLSearchParams would read it otherwise.
std::string query_value(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Plain char may be signed: a byte above 0x7F would then shift to a negative index into
        // HEX.
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '/' || c == ':' || c == ',') {
            out += c;
        } else {
            out += '%';
            // High half of the byte first, then the low: a space, 0x20, becomes "%20" and "=",
            // 0x3D, becomes "%3D".
            out += HEX[u >> 4];
            out += HEX[u & 15];
        }
    }
    return out;
}

} // namespace

// Reads "100,199" as x 100 and y 199. On failure it returns nothing and writes the reason, with
// the text as given and the ranges allowed, to error; on success error is left alone.
std::optional<PixelPick> parse_pixel(std::string_view text, std::string& error) {
    std::string_view rest = text;
    const Field field = take_field(rest, '&', ',');
    int x = -1;
    int y = -1;
    // The whole field must be digits that fit an int. from_chars stops quietly at the first other
    // character, so without the test of end "12a" would pass as 12.
    const auto whole = [](std::string_view digits, int& out) {
        const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return !digits.empty() && fault == std::errc{} && end == digits.data() + digits.size();
    };
    if (!whole(field.key, x) || !whole(field.value, y) || x < 0 || x >= pc::FRAME_WIDTH || y < 0 ||
        y >= pc::FRAME_HEIGHT) {
        // Formatted, not "'" + ...: GCC 12 at -O3 warns of an overlapping copy there.
        error = fmt::format("'{}' is not X,Y of the screen, X from 0 to {} and Y from 0 to {}", run::shown(text),
                            pc::FRAME_WIDTH - 1, pc::FRAME_HEIGHT - 1);
        return std::nullopt;
    }
    // The pick is always on the page shown, which is why link leaves out a pixel picked on the
    // page being drawn.
    return PixelPick{false, x, y};
}

std::string Controller::link(const run::Stepper& stepper) const {
    // Appended, not "?" + ...: GCC 12 at -O3 warns of an overlapping copy there.
    std::string text = "?";
    text += format_moment(moment_of(stepper, tour_));
    // The mark is added while the run stands right at it. The moment alone counts operations and
    // could not tell just before the mark from just after it.
    if (at_mark(stepper)) {
        text += "&mark=" + std::to_string(stepper.last_mark()->id);
    }
    if (!condition_.empty()) {
        text += "&until=" + query_value(format_condition(condition_));
    }
    if (picked_pixel_ && !picked_pixel_->drawn_page) {
        text += "&pixel=" + std::to_string(picked_pixel_->x) + "," + std::to_string(picked_pixel_->y);
    }
    return text;
}

// Looks at the newest operation alone, so it has to be called after each one; that is why it asks
// for one operation at a time. A longer stop would pass matches by unseen.
std::optional<run::Until> Controller::find(const run::Stepper& stepper) {
    const run::FrameLog& log = stepper.frame();
    if (!log.ops.empty() && matches(*finding_, log.ops.back(), stepper.machine())) {
        finding_.reset();
        return std::nullopt;
    }
    // Gives up after CONDITION_FRAMES frames, so a condition that nothing meets cannot keep the
    // run going for ever.
    if (log.period >= finding_from_ + CONDITION_FRAMES) {
        // Written before the reset below, since the text is made from *finding_.
        message_ = "no operation met " + format_condition(*finding_) + " in " + std::to_string(CONDITION_FRAMES) +
                   " frames: stopped at the start of frame " + std::to_string(log.period);
        finding_.reset();
        return std::nullopt;
    }
    return run::Until::operations(1);
}

std::optional<OpRef> Controller::focus(const run::Stepper& stepper, const std::optional<OpAt>& hovered) const {
    // The index is checked again because the log may have become shorter since the pointer was
    // placed, as when a new frame starts. The answer then falls back to the newest operation, or
    // to nothing while this frame has none.
    if (hovered && hovered->log && hovered->index < hovered->log->ops.size()) {
        return OpRef{hovered->log, hovered->index};
    }
    const run::FrameLog& now = stepper.frame();
    if (!now.ops.empty()) {
        return OpRef{&now, now.ops.size() - 1};
    }
    return std::nullopt;
}

SourceView Controller::source_view(const run::Stepper& stepper, const std::optional<OpRef>& op) const {
    SourceView view;
    view.line = op ? source_line(op->op()) : SourceLine{};
    // The operation's own line comes first; the picked line stands in when the operation has none
    // or there is no operation.
    if (!view.line && picked_line_) {
        view.line = *picked_line_;
    }
    if (!view.line) {
        view.title = "no line of the effect's source issued this operation";
        return view;
    }
    view.lines = file_lines(view.line.file);
    view.instructions = instructions_of(view.line);
    size_t count = 0;
    for (const pc::BusOperation& o : stepper.frame().ops) {
        // The line's number first: naming an operation's file takes a search.
        count += static_cast<int>(o.source_line) == view.line.line && source_line(o) == view.line;
    }
    view.title = source_name(view.line) + ": " + std::to_string(count) + " operation" + (count == 1 ? "" : "s") +
                 " of this frame so far, " + std::to_string(view.instructions.size()) + " instruction" +
                 (view.instructions.size() == 1 ? "" : "s") + " in TUBES.COM";
    return view;
}

std::optional<PixelChain> Controller::chain(const run::Stepper& stepper) const {
    if (!picked_pixel_) {
        return std::nullopt;
    }
    const uint16_t shown = shown_page(stepper.machine());
    // The effect flips between two pages, so the one not shown is the one being drawn.
    const uint16_t drawn = shown == vga::PAGE_0 ? vga::PAGE_1 : vga::PAGE_0;
    return pixel_chain(stepper, picked_pixel_->drawn_page ? drawn : shown, picked_pixel_->x, picked_pixel_->y);
}

Exported Controller::export_of(const run::Stepper& stepper, Command format) const {
    // Any command other than export_json gives CSV.
    const bool json = format == Command::export_json;
    const pc::Timing timing = stepper.machine().timing();
    EventExport out(json ? EventExport::Format::json : EventExport::Format::csv, timing);
    Exported exported;
    // The frame before, then this one so far: the plot shows both.
    if (stepper.last_frame().period != stepper.frame().period) {
        // Older frame first, so the rows run in time order. The count is kept alongside and covers
        // both frames when both are written.
        out.frame(stepper.last_frame());
        exported.operations += stepper.last_frame().ops.size();
    }
    out.frame(stepper.frame());
    exported.operations += stepper.frame().ops.size();
    exported.text = out.take() + out.finish();
    // Named after the present frame even when the one before is included: frame 221 as JSON gives
    // "tubes-frame-221-events.json".
    exported.name = "tubes-frame-" + std::to_string(stepper.frame().period) + "-events." + (json ? "json" : "csv");
    return exported;
}

} // namespace explain
