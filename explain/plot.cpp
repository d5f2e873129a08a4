// The event plot: its picture and the operation under a dot of it, the same in
// both inspectors.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "explain/controller.hpp"
#include "explain/pictures.hpp"

namespace explain {

namespace {

// The shading of the whole plot, made once: it depends on the beam position only.
const std::vector<uint32_t>& whole_background() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> made(static_cast<size_t>(PLOT_WIDTH) * PLOT_HEIGHT);
        for (int row = 0; row < PLOT_HEIGHT; ++row) {
            for (int dot = 0; dot < PLOT_WIDTH; ++dot) {
                made[static_cast<size_t>(row) * PLOT_WIDTH + dot] = plot_background(line_of_row(row), dot);
            }
        }
        return made;
    }();
    return pixels;
}

// The dots an operation covers, from where it ended back to where it began,
// across the line start if it must: at most two runs, each (line, first, last).
struct Span {
    int line, first, last;
};
int spans_of(const pc::BusOperation& op, int dots, Span (&out)[2]) {
    int count = 0;
    int line = op.line;
    int last = op.dot;
    while (dots > 0 && count < 2) {
        const int first = std::max(0, last - dots + 1);
        out[count++] = {line, first, last};
        dots -= last - first + 1;
        line = line == 0 ? pc::LINES_PER_FRAME - 1 : line - 1;
        last = PLOT_WIDTH - 1;
    }
    return count;
}

// The first picture column whose dot lies in the horizontal blanking, as the
// view stretches it: the same test for every column as a column by column
// search would make, found once.
int first_blank_column(const PlotView& view) {
    const double x_scale = PLOT_WIDTH / view.dots;
    const auto blank = [&](int x) { return view.left + (x + 0.5) / x_scale >= pc::DISPLAYED_DOTS; };
    int x = std::clamp(static_cast<int>(std::ceil((pc::DISPLAYED_DOTS - view.left) * x_scale - 0.5)), 0, PLOT_WIDTH);
    while (x > 0 && blank(x - 1)) {
        --x;
    }
    while (x < PLOT_WIDTH && !blank(x)) {
        ++x;
    }
    return x;
}

// Some fifteen thousand operations a frame, each over up to 25 dots at isa8: the
// colours are worked out once an operation, and each run of dots on a line is
// one rectangle of the view, filled in at most two runs a row (before and in
// the horizontal blanking).
// `only`, if given: the picture rows to draw on, one flag each; no others.
// A kind's colours on the displayed area, the blanking and the retrace.
using Shade = std::array<uint32_t, 3>;

// Each kind's shades as this period draws them and, faint, as the period before.
const Shade& shade(const pc::BusOperation& op, bool faintly) {
    static const auto shades = [] {
        std::array<std::array<Shade, 2>, run::OP_KINDS> made{};
        for (int k = 0; k < run::OP_KINDS; ++k) {
            const uint32_t rgb = run::OP_KIND_TABLE[k].colour;
            made[k][0] = {rgb, rgb, rgb};
            made[k][1] = {faint(rgb, plot_background(0, 0)), faint(rgb, plot_background(pc::DISPLAYED_LINES, 0)),
                          faint(rgb, plot_background(pc::RETRACE_FIRST_LINE, 0))};
        }
        return made;
    }();
    return shades[static_cast<int>(run::op_kind(op))][faintly ? 1 : 0];
}

void plot(uint32_t* out, const PlotView& view, int blank_from, const pc::BusOperation& op, int dots, const Shade& over,
          const uint8_t* only = nullptr) {
    const double x_scale = PLOT_WIDTH / view.dots;
    const double y_scale = PLOT_HEIGHT / view.lines;
    Span spans[2];
    const int count = spans_of(op, dots, spans);
    for (int s = 0; s < count; ++s) {
        const Span& span = spans[s];
        const int row = plot_row(span.line);
        const int y0 = static_cast<int>((row - view.top) * y_scale);
        const int y1 = std::max(y0 + 1, static_cast<int>((row + 1 - view.top) * y_scale));
        const int x0 = static_cast<int>((span.first - view.left) * x_scale);
        const int x1 = std::max(x0 + 1, static_cast<int>((span.last + 1 - view.left) * x_scale));
        if (y1 <= 0 || y0 >= PLOT_HEIGHT || x1 <= 0 || x0 >= PLOT_WIDTH) {
            continue;
        }
        const bool retrace = span.line == pc::RETRACE_FIRST_LINE || span.line == pc::RETRACE_LAST_LINE;
        const bool blank_line = span.line >= pc::DISPLAYED_LINES;
        const int from = std::max(x0, 0);
        const int to = std::min(x1, PLOT_WIDTH);
        // [from, split) on the displayed dots, [split, to) in the blanking.
        const int split = retrace || blank_line ? from : std::clamp(blank_from, from, to);
        const uint32_t shown = over[0];
        const uint32_t blank = over[retrace ? 2 : 1];
        for (int y = std::max(y0, 0); y < std::min(y1, PLOT_HEIGHT); ++y) {
            if (only && !only[y]) {
                continue;
            }
            uint32_t* pixel = out + static_cast<size_t>(y) * PLOT_WIDTH;
            std::fill(pixel + from, pixel + split, shown);
            std::fill(pixel + split, pixel + to, blank);
        }
    }
}

bool shown_kind(const KindFilter& shown, const pc::BusOperation& op) {
    return shown[static_cast<int>(run::op_kind(op))];
}

// How far into its period this period has got.
pc::Ticks reached_into(const run::FrameLog& now) {
    return (now.ops.empty() ? now.start : now.ops.back().at) - now.start;
}

} // namespace

KindFilter default_filter() {
    KindFilter shown{};
    for (int k = 0; k < run::OP_KINDS; ++k) {
        shown[k] = run::OP_KIND_TABLE[k].visible;
    }
    return shown;
}

namespace {

// Picture row y's shading, as the view shows it.
void background_row(const PlotView& view, int y, uint32_t* out) {
    uint32_t* pixel = out + static_cast<size_t>(y) * PLOT_WIDTH;
    if (view.whole()) {
        const auto from = whole_background().begin() + static_cast<ptrdiff_t>(y) * PLOT_WIDTH;
        std::copy(from, from + PLOT_WIDTH, pixel);
        return;
    }
    const int row = std::min(PLOT_HEIGHT - 1, static_cast<int>(view.top + (y + 0.5) * view.lines / PLOT_HEIGHT));
    for (int x = 0; x < PLOT_WIDTH; ++x) {
        const int dot = static_cast<int>(view.left + (x + 0.5) * view.dots / PLOT_WIDTH);
        pixel[x] = plot_background(line_of_row(row), dot);
    }
}

// The picture rows [first, end) that plot row `row` covers, as plot() draws it.
std::pair<int, int> picture_rows(const PlotView& view, int row) {
    const double y_scale = PLOT_HEIGHT / view.lines;
    const int y0 = static_cast<int>((row - view.top) * y_scale);
    const int y1 = std::max(y0 + 1, static_cast<int>((row + 1 - view.top) * y_scale));
    return {std::max(y0, 0), std::min(y1, PLOT_HEIGHT)};
}

// The plot rows an operation's dots may lie on: its own line's and, if it
// began on the line before, that one's.
int row_before(int row) { return row == 0 ? PLOT_HEIGHT - 1 : row - 1; }

} // namespace

void plot_pixels(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                 const KindFilter& shown, const PlotView& view, uint32_t* out) {
    for (int y = 0; y < PLOT_HEIGHT; ++y) {
        background_row(view, y, out);
    }
    const int blank_from = first_blank_column(view);
    // The period before, faint, only where this one has not been yet: later in
    // the period's own order, as both start at the retrace.
    if (before) {
        const pc::Ticks reached = reached_into(now);
        for (const pc::BusOperation& op : before->ops) {
            if (op.at - before->start > reached && shown_kind(shown, op)) {
                plot(out, view, blank_from, op, dots_of(op, cost), shade(op, true));
            }
        }
    }
    for (const pc::BusOperation& op : now.ops) {
        if (shown_kind(shown, op)) {
            plot(out, view, blank_from, op, dots_of(op, cost), shade(op, false));
        }
    }
}

PlotPicture::Rows PlotPicture::update(const run::FrameLog& now, const run::FrameLog* before,
                                      const pc::TimingPreset& cost, const KindFilter& shown, const PlotView& view) {
    const bool same_view = view.left == view_.left && view.dots == view_.dots && view.top == view_.top &&
                           view.lines == view_.lines;
    const bool same_cost = cost.memory_read == cost_.memory_read && cost.memory_write == cost_.memory_write &&
                           cost.port_access == cost_.port_access;
    const bool same = !pixels_.empty() && &now == now_ && now.period == period_ && now.start == start_ &&
                      now.ops.size() >= drawn_ && before == before_ &&
                      (!before || (before->period == before_period_ && before->ops.size() == before_size_)) &&
                      same_cost && shown == shown_ && same_view;
    const pc::Ticks reached = reached_into(now);
    const auto remember = [&] {
        now_ = &now;
        period_ = now.period;
        start_ = now.start;
        drawn_ = now.ops.size();
        reached_ = reached;
        before_ = before;
        before_period_ = before ? before->period : 0;
        before_size_ = before ? before->ops.size() : 0;
        cost_ = cost;
        shown_ = shown;
        view_ = view;
    };
    if (!same) {
        pixels_.resize(static_cast<size_t>(PLOT_WIDTH) * PLOT_HEIGHT);
        plot_pixels(now, before, cost, shown, view, pixels_.data());
        remember();
        return {0, PLOT_HEIGHT};
    }
    if (now.ops.size() == drawn_) {
        return {};
    }
    // The plot rows of the operations run since, and of the faint ones that
    // they now hide (later than the period had reached, but no longer).
    lines_.assign(PLOT_HEIGHT, 0);
    const auto note = [&](const pc::BusOperation& op) {
        const int row = plot_row(op.line);
        lines_[static_cast<size_t>(row)] = 1;
        lines_[static_cast<size_t>(row_before(row))] = 1;
    };
    for (size_t i = drawn_; i < now.ops.size(); ++i) {
        note(now.ops[i]);
    }
    if (before) {
        for (const pc::BusOperation& op : before->ops) {
            const pc::Ticks into = op.at - before->start;
            if (into > reached_ && into <= reached) {
                note(op);
            }
        }
    }
    // Those rows of the picture, and every plot row that reaches into them.
    rows_.assign(PLOT_HEIGHT, 0);
    Rows drawn{PLOT_HEIGHT, 0};
    for (int row = 0; row < PLOT_HEIGHT; ++row) {
        if (lines_[static_cast<size_t>(row)]) {
            const auto [y0, y1] = picture_rows(view, row);
            for (int y = y0; y < y1; ++y) {
                rows_[static_cast<size_t>(y)] = 1;
            }
            drawn.first = std::min(drawn.first, y0);
            drawn.end = std::max(drawn.end, y1);
        }
    }
    std::vector<uint8_t>& reaches = lines_;
    for (int row = 0; row < PLOT_HEIGHT; ++row) {
        const auto [y0, y1] = picture_rows(view, row);
        reaches[static_cast<size_t>(row)] = 0;
        for (int y = y0; y < y1; ++y) {
            reaches[static_cast<size_t>(row)] |= rows_[static_cast<size_t>(y)];
        }
    }
    const auto lies_there = [&](const pc::BusOperation& op) {
        const int row = plot_row(op.line);
        return reaches[static_cast<size_t>(row)] || reaches[static_cast<size_t>(row_before(row))];
    };
    // Drawn again as plot_pixels() draws them, in the same order.
    const int blank_from = first_blank_column(view);
    for (int y = 0; y < PLOT_HEIGHT; ++y) {
        if (rows_[static_cast<size_t>(y)]) {
            background_row(view, y, pixels_.data());
        }
    }
    if (before) {
        for (const pc::BusOperation& op : before->ops) {
            if (op.at - before->start > reached && shown_kind(shown, op) && lies_there(op)) {
                plot(pixels_.data(), view, blank_from, op, dots_of(op, cost), shade(op, true), rows_.data());
            }
        }
    }
    for (const pc::BusOperation& op : now.ops) {
        if (shown_kind(shown, op) && lies_there(op)) {
            plot(pixels_.data(), view, blank_from, op, dots_of(op, cost), shade(op, false), rows_.data());
        }
    }
    remember();
    return drawn.empty() ? Rows{} : drawn;
}

std::optional<OpAt> op_under(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                             const KindFilter& shown, const PlotView& view, int row, int dot) {
    // A few picture pixels either side, in dots: the same for the same view
    // whatever size each renderer draws the picture at.
    const int slack = std::max(1, static_cast<int>(std::lround(3 * view.dots / PLOT_WIDTH)));
    const int line = line_of_row(row);
    // `after`: only the operations that end past this far into the period (the faint ones).
    const auto nearest = [&](const run::FrameLog& log, std::optional<pc::Ticks> after) -> std::optional<OpAt> {
        std::optional<OpAt> best;
        int best_distance = slack + 1;
        for (size_t i = 0; i < log.ops.size(); ++i) {
            const pc::BusOperation& op = log.ops[i];
            if ((after && op.at - log.start <= *after) || !shown_kind(shown, op)) {
                continue;
            }
            Span spans[2];
            const int count = spans_of(op, dots_of(op, cost), spans);
            for (int s = 0; s < count; ++s) {
                if (spans[s].line != line) {
                    continue;
                }
                const int distance = dot < spans[s].first ? spans[s].first - dot
                                                          : (dot > spans[s].last ? dot - spans[s].last : 0);
                if (distance <= best_distance) { // a later one on a tie: it is drawn over
                    best = OpAt{&log, i};
                    best_distance = distance;
                }
            }
        }
        return best;
    };
    if (const auto here = nearest(now, std::nullopt)) {
        return here;
    }
    if (before) {
        // The period's first operation began before it: nothing of the period
        // before is drawn up to where this one has reached.
        const auto faint_one = nearest(*before, reached_into(now));
        if (faint_one) {
            return faint_one;
        }
    }
    return std::nullopt;
}

void zoom_and_pan(double& start, double& span, double whole, double at, double wheel, double drag, double min_span) {
    if (wheel != 0) {
        const double anchor = start + at * span;
        span = std::clamp(span * std::pow(0.8, wheel), min_span, whole);
        start = anchor - at * span;
    }
    span = std::clamp(span, min_span, whole);
    start -= drag * span;
    start = std::clamp(start, 0.0, whole - span);
}

} // namespace explain
