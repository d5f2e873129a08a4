// A recording's trace in the Chrome trace event format, which Perfetto's UI and
// chrome://tracing open: per frame period a span, inside it a span from each of
// the effect's marks to the next, instants at the retrace and the flip, and
// counters of the period's bus operations. Times are emulated microseconds since
// power-on. No event is written per bus operation, so the file grows by a few
// kilobytes a frame however busy the bus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "run/output_file.hpp"
#include "run/stepper.hpp"

namespace record {

class TraceWriter : public pc::BusObserver {
public:
    // Writes to file as periods end; periods after last_period are left out, and so
    // is the one still open when finish() is called.
    TraceWriter(run::PendingFile& file, const pc::Machine& machine, uint64_t last_period);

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

    run::PendingFile& file_;
    const pc::Machine& machine_;
    uint64_t last_period_;
    uint64_t period_ = 0;
    pc::Ticks period_start_ = 0;
    bool have_open_mark_ = false;
    Span open_mark_{};            // the mark whose span runs into this period
    std::vector<Span> marks_;
    std::vector<pc::Ticks> flips_;
    std::array<uint64_t, run::OP_KINDS> by_kind_{};
    bool first_event_ = true;
    std::string buffer_;
};

} // namespace record
