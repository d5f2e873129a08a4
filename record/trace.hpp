// A recording's trace in the Chrome trace event format, which Perfetto's UI and
// chrome://tracing open: per frame period a span, inside it a span from each of
// the effect's marks to the next, instants at the retrace and the flip, and
// counters of the period's bus operations. Times are emulated microseconds since
// power-on, in 1/1024ths: every time is a binary fraction that a viewer's
// double holds exactly, so a span that ends with its frame ends exactly there
// (ts + dur is the same sum in every viewer), and no span outlasts the one it
// lies in. No event is written per bus operation, so the file grows by a few
// kilobytes a frame however busy the bus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/output_file.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace record {

class TraceWriter : public pc::BusObserver {
public:
    // Writes to file as periods end; periods before first_period or after
    // last_period are left out, and so is the one still open when finish() is
    // called.
    using Write = std::function<void(const std::string&)>; // throws files::IoError
    TraceWriter(Write write, const pc::Machine& machine, uint64_t first_period, uint64_t last_period);

    void bus_operation(const pc::BusOperation& op) override;
    void mark(const pc::Mark& mark) override;
    void finish(); // closes the JSON; the caller then commits the file

private:
    struct Span {
        uint8_t id;
        uint16_t a, b;
        pc::Ticks at;
    };
    void begin_period_if_new();
    void write_period(pc::Ticks end, const pc::FrameCounters& counters);
    void event(const std::string& json);

    Write write_;
    const pc::Machine& machine_;
    uint64_t first_period_;
    uint64_t last_period_;
    uint64_t period_ = 0;
    pc::Ticks period_start_ = 0;
    bool have_open_mark_ = false;
    Span open_mark_{}; // the mark whose span runs into this period
    std::vector<Span> marks_;
    std::vector<pc::Ticks> flips_;
    std::array<uint64_t, run::OP_KINDS> by_kind_{};
    bool first_event_ = true;
    std::string buffer_;
};

} // namespace record
