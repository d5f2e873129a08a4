// What if: the frame on screen made again on a second emulated PC, by the effect
// at another timing or by one of the variants in whatif/, and what it cost there.
#include <map>
#include <tuple>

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

const WhatIf& what_if(Variant variant, pc::Timing timing, uint16_t phase) {
    static std::map<std::tuple<Variant, pc::Timing, uint16_t>, WhatIf> known;
    const auto key = std::make_tuple(variant, timing, phase);
    auto it = known.find(key);
    if (it == known.end()) {
        if (known.size() >= 32) {
            known.clear();
        }
        it = known.emplace(key, run_what_if(variant, timing, phase)).first;
    }
    return it->second;
}

std::string what_if_sentence(const WhatIf& real, const WhatIf& w) {
    using std::to_string;
    const auto us = [](double v) {
        std::string t = to_string(static_cast<long long>(v * 10 + 0.5));
        return t.substr(0, t.size() - 1) + "." + t.back() + " us";
    };
    const double refresh_us = static_cast<double>(pc::TICKS_PER_FRAME) / pc::TICKS_PER_US;
    std::string text;
    switch (w.variant) {
    case Variant::timing:
        text = "At " + std::string(pc::timing_name(w.timing)) + " the same " + to_string(w.operations) +
               " operations take " + us(w.busy_us) + " instead of " + us(real.busy_us) + ", so the grey band is " +
               to_string(w.band_rows) + " rows instead of " + to_string(real.band_rows) + ".";
        break;
    case Variant::no_latches:
        text = "Without the latches each copied byte is a read and a write for each of the three planes the figure "
               "uses, where a latched copy moves all four with one of each: " +
               to_string(w.operations) + " operations instead of " + to_string(real.operations) + ", " + us(w.busy_us) +
               " against a refresh of " + us(refresh_us) + ". ";
        text += w.fits ? "At this timing it still fits one refresh; the latches save " + us(w.busy_us - real.busy_us) +
                             " of it."
                       : "It does not fit: the frame takes " + to_string(w.refreshes) +
                             " refreshes, the animation would run at 70/" + to_string(w.refreshes) +
                             " frames a second, and the screen is grey all the way down while it draws.";
        break;
    case Variant::one_page:
        text = "With one page the frame is drawn into the page the monitor shows, and there is no flip (" +
               to_string(w.operations) +
               " operations, one fewer). Rows the beam reached before the drawing did "
               "show the last frame's figure, rows the drawing had passed show this one's: where they meet the "
               "picture tears, every frame.";
        break;
    }
    return text;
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
