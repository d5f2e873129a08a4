// What if: the frame on screen made again on a second emulated PC, by the effect
// at another timing or by one of the variants in whatif/, and what it cost there.

#include <fmt/format.h>

#include "explain/explain.hpp"
#include "run/scancodes.hpp"
#include "run/session.hpp"
#include "whatif/whatif.hpp"

namespace explain {

namespace {

// Watches the second PC's run for the frame at the phase asked: its operations
// from the status read that saw its retrace to the first status read of the next
// wait, when entry 0 went back to black, and the picture of its first refresh.
class Watch : public pc::BusObserver {
public:
    Watch(pc::Machine& machine, uint16_t phase, WhatIf& out) : machine_(machine), phase_(phase), out_(out) {}

    void mark(const pc::Mark& mark) override {
        if (state_ == State::looking) {
            // Frame 3 on, both pages hold a figure, as in the run shown.
            if (mark.id == adapter::MARK_FRAME_START && mark.a == phase_ && machine_.retraces_since_mode_set() >= 3) {
                state_ = State::working;
                out_.frame = machine_.retraces_since_mode_set();
                start_ = machine_.period_start();
                out_.operations = 1; // the status read that saw the retrace
            }
        } else if (state_ == State::working) {
            if (mark.id == adapter::MARK_PALETTE && mark.b == 0) {
                components_ = 0;
            } else if (mark.id == adapter::MARK_RETRACE_WAIT) {
                state_ = State::polling;
            }
        }
    }

    void bus_operation(const pc::BusOperation& op) override {
        if (state_ == State::working) {
            ++out_.operations;
            if (components_ >= 0 && op.kind == pc::BusKind::port_write) {
                components_ += op.address == vga::DAC_DATA ? 1 : op.address == vga::DAC_WRITE_INDEX && op.word ? 1 : 0;
                if (components_ == 3) { // blue: the DAC writes the entry
                    black_ = op.at;
                    components_ = -1;
                }
            }
        } else if (state_ == State::polling) {
            // The first poll of the next wait ends the frame's busy time, as --stats counts it.
            out_.busy_ticks = op.at - start_;
            out_.refreshes = static_cast<int>(machine_.retraces_since_mode_set() - out_.frame) + 1;
            out_.fits = out_.refreshes == 1;
            out_.band_rows = band_rows_for(black_ - start_);
            state_ = State::done;
        }
    }

    // The picture of the refresh in which the frame began, delivered at the next retrace.
    void frame(const pc::Frame& frame) {
        if (state_ != State::looking && frame.number == out_.frame && out_.picture.empty()) {
            out_.picture.assign(frame.pixels.begin(), frame.pixels.end());
        }
        if (state_ == State::done && !out_.picture.empty()) {
            machine_.deliver_scan_code(run::SPACE_MAKE);
        }
    }

private:
    enum class State { looking, working, polling, done };
    pc::Machine& machine_;
    uint16_t phase_;
    WhatIf& out_;
    State state_ = State::looking;
    pc::Ticks start_ = 0;
    pc::Ticks black_ = 0;
    int components_ = -1;
};

WhatIf run_what_if(Variant variant, pc::Timing timing, uint16_t phase) {
    WhatIf out;
    out.variant = variant;
    out.timing = timing;
    out.phase = phase;
    pc::Machine machine(timing);
    Watch watch(machine, phase, out);
    machine.set_observer(&watch);
    machine.set_frame_hook([&](const pc::Frame& frame) { watch.frame(frame); });
    switch (variant) {
    case Variant::timing: run::run_to_exit(machine); break;
    case Variant::no_latches: run::run_to_exit(machine, run_no_latches); break;
    case Variant::one_page: run::run_to_exit(machine, run_one_page); break;
    }
    out.busy_us = static_cast<double>(out.busy_ticks) / pc::TICKS_PER_US;
    return out;
}

} // namespace

uint16_t phase_of_frame(uint64_t period) {
    return static_cast<uint16_t>(period == 0 ? 0 : 12 * ((period - 1) % FIGURE_PERIOD) % 2048);
}

WhatIf what_if(Variant variant, pc::Timing timing, uint16_t phase) {
    // The last few asked: a panel asks again at every picture. A copy is handed
    // out, so that one asked later never takes another's place under a caller.
    static std::vector<WhatIf> known;
    for (const WhatIf& w : known) {
        if (w.variant == variant && w.timing == timing && w.phase == phase) {
            return w;
        }
    }
    if (known.size() == 8) {
        known.erase(known.begin());
    }
    known.push_back(run_what_if(variant, timing, phase));
    return known.back();
}

std::string what_if_sentence(const WhatIf& real, const WhatIf& w) {
    const double refresh_us = static_cast<double>(pc::TICKS_PER_FRAME) / pc::TICKS_PER_US;
    switch (w.variant) {
    case Variant::timing:
        return fmt::format("At {} the same {} operations take {:.1f} us instead of {:.1f} us, so the grey band is {} "
                           "rows instead of {}.",
                           pc::timing_name(w.timing), w.operations, w.busy_us, real.busy_us, w.band_rows,
                           real.band_rows);
    case Variant::no_latches:
        return fmt::format(
                   "Without the latches each copied byte is a read and a write for each of the three planes the "
                   "figure uses, where a latched copy moves all four with one of each: {} operations instead "
                   "of {}, {:.1f} us against a refresh of {:.1f} us. ",
                   w.operations, real.operations, w.busy_us, refresh_us) +
               (w.fits
                    ? fmt::format("At this timing it still fits one refresh; the latches save {:.1f} us of it.",
                                  w.busy_us - real.busy_us)
                    : fmt::format("It does not fit: the frame takes {0} refreshes, the animation would run at 70/{0} "
                                  "frames a second, and the screen is grey all the way down while it draws.",
                                  w.refreshes));
    case Variant::one_page:
        return fmt::format("With one page the frame is drawn into the page the monitor shows, and there is no flip ({} "
                           "operations, one fewer). Rows the beam reached before the drawing did show the last frame's "
                           "figure, rows the drawing had passed show this one's: where they meet the picture tears, "
                           "every frame.",
                           w.operations);
    }
    return {};
}

std::string format_variant(Variant variant, pc::Timing timing) {
    switch (variant) {
    case Variant::timing: return std::string("timing:") + pc::timing_name(timing);
    case Variant::no_latches: return "no-latches";
    case Variant::one_page: return "one-page";
    }
    return {};
}

std::optional<std::pair<Variant, pc::Timing>> parse_variant(std::string_view text, pc::Timing real) {
    if (text == "no-latches") {
        return std::make_pair(Variant::no_latches, real);
    }
    if (text == "one-page") {
        return std::make_pair(Variant::one_page, real);
    }
    if (text.substr(0, 7) == "timing:") {
        if (const auto timing = pc::timing_from_name(text.substr(7))) {
            return std::make_pair(Variant::timing, *timing);
        }
    }
    return std::nullopt;
}

} // namespace explain
