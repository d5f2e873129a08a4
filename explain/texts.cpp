// The panels' words, for both inspectors.
#include "explain/texts.hpp"

#include <fmt/format.h>

#include <initializer_list>

#include "pc/vga.hpp"

namespace explain {

namespace {

// Turns the state of a run at one stop into finished strings and keeps nothing between calls.
// texts() gathers what a stop shows from the stepper, its machine, the controller and the last
// step. When costs are asked for, it calls cost_texts() for the frame in progress and again for
// the last frame; each call formats that frame's cost table and band arithmetic with the helpers
// in the unnamed namespace. Times held in ticks pass through microseconds() before they are
// printed.
double microseconds(pc::Ticks ticks) { return static_cast<double>(ticks) / pc::TICKS_PER_US; }

CostLine cost_line(const CostRow& r) {
    return {r.name,
            r.colour,
            r.operations,
            fmt::format("{:.1f}", r.us),
            fmt::format("{:.1f}", r.lines),
            fmt::format("{:.1f}%", 100 * r.share)};
}

// The band's arithmetic as it is computed: the kinds by what the bus charges
// them (a display-memory read, a write, a port access), the retrace poll's part,
// the busy time --stats prints, and the rows it gives.
std::vector<ArithmeticLine> arithmetic_lines(const BandArithmetic& a) {
    // The kinds in one class must share a cost, because the sum line prints a single price for all
    // of them. The lists' arrays live only as long as this local table.
    const struct {
        const char* what;
        std::initializer_list<run::OpKind> kinds;
    } classes[] = {
        {"memory reads", {run::OpKind::copy_read, run::OpKind::plane_read}},
        {"memory writes", {run::OpKind::copy_write, run::OpKind::plane_write}},
        {"port accesses",
         {run::OpKind::seq_write, run::OpKind::gc_write, run::OpKind::crtc_write, run::OpKind::dac_write,
          run::OpKind::other_write, run::OpKind::status_read, run::OpKind::other_read}},
    };
    std::vector<ArithmeticLine> lines;
    for (const auto& c : classes) {
        uint64_t accesses = 0;
        pc::Ticks each = 0;
        pc::Ticks ticks = 0;
        std::string kinds;
        for (run::OpKind k : c.kinds) {
            const Term& t = a.terms[static_cast<int>(k)];
            // A kind that did not occur stays out of the quiet line and leaves `each` alone. A
            // class with no accesses still gets its sum line, 0 x 0.00 us, but no quiet line under
            // it.
            if (t.accesses == 0) {
                continue;
            }
            accesses += t.accesses;
            each = t.cost_each;
            ticks += t.ticks;
            kinds += fmt::format("{}{} {}", kinds.empty() ? "" : ", ", run::op_kind_name(k), t.accesses);
        }
        lines.push_back({fmt::format("{:<14} {:6} x {:4.2f} us = {:8.1f} us", c.what, accesses, microseconds(each),
                                     microseconds(ticks))});
        if (!kinds.empty()) {
            lines.push_back({"   " + kinds, true});
        }
    }
    lines.push_back({fmt::format("{:<14} {:29.1f} us", "+ retrace poll", microseconds(a.lead))});
    lines.push_back({fmt::format("{:<14} {:29.1f} us (--stats)", a.complete ? "= busy time" : "= so far", a.busy_us)});
    std::string rows = fmt::format("/ {:.2f} us a line = {:.1f} lines.", microseconds(pc::TICKS_PER_LINE),
                                   a.busy_lines);
    if (a.band_known) {
        rows += fmt::format(" Colour 0 is black again {:.1f} lines in; line 0 is {} lines in and a row two lines: "
                            "the band is rows 0-{}.",
                            a.black_lines, pc::LINES_PER_FRAME - pc::RETRACE_FIRST_LINE, a.band_rows - 1);
    }
    lines.push_back({rows});
    return lines;
}

const char* beam_place(int line, int dot) {
    // The vertical test comes first, so a line below the picture is named for the vertical even
    // when its dot is past the displayed ones too. Retrace is matched by its first and last line,
    // which covers it only while those are adjacent.
    if (line >= pc::DISPLAYED_LINES) {
        return line == pc::RETRACE_FIRST_LINE || line == pc::RETRACE_LAST_LINE ? " (vertical retrace)"
                                                                               : " (vertical blank)";
    }
    return dot >= pc::DISPLAYED_DOTS ? " (horizontal blank)" : "";
}

} // namespace

std::string beam_text(int line, int dot) {
    return fmt::format("beam: line {}, dot {}{}", line, dot, beam_place(line, dot));
}

// Prints the four bytes whatever they hold, so the caller checks has_latches first, as texts()
// does.
std::string latches_text(const Details& d) {
    return fmt::format("latches: plane 0 {:02X}, 1 {:02X}, 2 {:02X}, 3 {:02X}", d.latches[0], d.latches[1],
                       d.latches[2], d.latches[3]);
}

CostTexts cost_texts(const run::FrameLog& log, pc::Timing timing) {
    CostTexts t;
    const CostTable table = cost_table(log);
    t.title = fmt::format("frame {}, at {}", log.period, pc::timing_name(timing));
    for (const CostRow& r : table.by_mark) {
        t.by_mark.push_back(cost_line(r));
    }
    // The total goes in as the last row of the same list; by_band gets none.
    t.by_mark.push_back(cost_line(table.total));
    for (const CostRow& r : table.by_band) {
        t.by_band.push_back(cost_line(r));
    }
    const BandArithmetic a = band_arithmetic(log, timing);
    t.arithmetic_title = fmt::format("why the grey band is as tall as it is (frame {}{})", log.period,
                                     a.complete ? "" : " so far");
    t.arithmetic = arithmetic_lines(a);
    t.band_known = a.band_known;
    // The same frame's counts priced at each preset. 171 rows read "rows 0-170", and 0 rows read
    // "none" rather than a range ending at -1.
    for (const Priced& p : priced_at_presets(a)) {
        t.presets.push_back({p.timing == timing ? fmt::format("{} (running)", pc::timing_name(p.timing))
                                                : std::string(pc::timing_name(p.timing)),
                             fmt::format("{:.1f}", p.busy_us), fmt::format("{:.1f}", p.busy_lines),
                             p.band_rows > 0 ? fmt::format("rows 0-{}", p.band_rows - 1) : "none", p.timing == timing});
    }
    return t;
}

// Returns a reference into its argument, so the Texts must outlive the result. If it was made
// without costs, band_known is false and the empty cost_last comes back.
const CostTexts& band_explained(const Texts& texts) {
    return texts.cost_now.band_known ? texts.cost_now : texts.cost_last;
}

Texts texts(const run::Stepper& s, const Controller& c, const LastStep& step, bool costs) {
    Texts t;
    const pc::Machine& m = s.machine();
    const run::FrameLog& now = s.frame();
    t.status = fmt::format("{}, frame {}, operation {}, {:.1f} us into it ({} operations since the start)",
                           c.paused() ? "paused" : "running", now.period, now.ops.size(),
                           microseconds(m.now() - m.period_start()), s.operations());
    t.beam = beam_text(m.beam_line(), m.beam_dot());
    t.last = step.line;
    if (step.operation) {
        t.last_where = step.operation->where;
        if (step.operation->has_latches) {
            t.last_latches = latches_text(*step.operation);
        }
    }
    if (const pc::Mark* mark = s.last_mark()) {
        t.last_mark = (at_mark(s) ? "at mark: " : "last mark: ") + describe_mark(*mark);
    }
    t.link = c.link(s);
    t.message = c.message();
    // The latched address decides, not the register: the flip writes the register at the start of
    // a frame, but the screen keeps the page latched at the retrace until the next one. The page
    // not shown is the one being drawn.
    const bool upper = (m.crtc().latched_start_address & vga::PAGE_1_OFFSET) != 0;
    t.shown_page = fmt::format("on screen: page 0x{:04X}", upper ? vga::PAGE_1 : vga::PAGE_0);
    t.drawn_page = fmt::format("being drawn: page 0x{:04X}", upper ? vga::PAGE_0 : vga::PAGE_1);

    // Changes are named only while paused: running, every stop changes something.
    const Registers registers_now = registers(m);
    // step.changed holds indexes into the list registers() returns, so both must keep the same
    // order and length.
    std::vector<bool> changed(registers_now.size());
    if (c.paused()) {
        for (size_t i : step.changed) {
            changed[i] = true;
        }
    }
    for (size_t i = 0; i < registers_now.size(); ++i) {
        const Register& r = registers_now[i];
        t.registers.push_back({r.block, r.name, format_value(*r.info, r.value), changed[i]});
    }
    // Red alone gives the level, since the effect's greys have equal red, green and blue.
    const uint8_t level = m.dac().entries[m.dac_entry(0)][0];
    t.indicator = fmt::format("indicator (colour 0): level {}, {}", level, level ? "drawing" : "idle");

    const double frame_us = microseconds(pc::TICKS_PER_FRAME);
    const double busy_us = microseconds(m.last_frame_counters().busy_ticks);
    const double into_us = microseconds(m.now() - m.period_start());
    t.busy = fmt::format("last frame busy {:.0f} of {:.0f} us", busy_us, frame_us);
    // Taken from the unrounded times and not clamped: 12023 of 14267 us gives about 0.84.
    t.busy_share = busy_us / frame_us;
    t.into = fmt::format("this frame so far {:.0f} us", into_us);
    t.into_share = into_us / frame_us;
    if (costs) {
        t.cost_now = cost_texts(now, m.timing());
        t.cost_last = cost_texts(s.last_frame(), m.timing());
    }

    // A negative stop means no tour, and t.tour stays empty. Stops count from 0, so stop 2 is
    // titled "Stop 3 of 9".
    if (c.tour() >= 0) {
        const TourStop& stop = TOUR[static_cast<size_t>(c.tour())];
        t.tour = TourTexts{c.tour(), fmt::format("Stop {} of {}: {}", c.tour() + 1, TOUR.size(), stop.title), stop.text,
                           stop.panel};
    }
    return t;
}

} // namespace explain
