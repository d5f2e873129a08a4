// The moment on screen as a link holds it, and the way back to it.
#include "explain/explain.hpp"
#include "run/values.hpp"

namespace explain {

// Writes a moment as the query text of a link, reads it back, and tells a stepper how to get
// there. Reading cuts the query into fields and hands each to set_moment_value, which stops at the
// first value refused. For the way there, arrived and behind compare the stepper with the moment,
// and toward gives the next stretch to run. These three treat op 0 as op 1, so they must change
// together.
std::string format_moment(const Moment& m) {
    std::string text = "frame=" + std::to_string(m.frame) + "&op=" + std::to_string(m.op) +
                       "&timing=" + pc::timing_name(m.timing);
    if (m.tour >= 0) {
        text += "&tour=" + std::to_string(m.tour);
    }
    return text;
}

// A key it does not know is passed over and counts as success, so a link may carry other
// parameters. A refused value leaves the moment unchanged and replaces whatever error held.
bool set_moment_value(Moment& m, std::string_view key, std::string_view value, std::string& error) {
    // The Linux program's rules and words for the same values (run/values.hpp):
    // the value quoted, escaped and cut as the command line and tubes.html show
    // it; without "did you mean", as tubes.html, for the pages' bytes.
    const auto refuse = [&](const run::ValueRule& rule) {
        error = key;
        error += ": ";
        rule.refuse<false>(value, error);
        return false;
    };
    if (key == "frame") {
        const auto n = run::PERIOD.read(value);
        if (!n) {
            return refuse(run::PERIOD);
        }
        m.frame = *n;
    } else if (key == "op") {
        const auto n = run::OP.read(value);
        if (!n) {
            return refuse(run::OP);
        }
        m.op = *n;
    } else if (key == "timing") {
        const auto timing = run::read_timing(value);
        if (!timing) {
            return refuse(run::TIMING);
        }
        m.timing = *timing;
    } else if (key == "tour") {
        const auto n = run::ValueRule::number(0, TOUR.size() - 1);
        const auto stop = n.read(value);
        if (!stop) {
            return refuse(n);
        }
        m.tour = static_cast<int>(*stop);
    }
    return true;
}

// Cuts the first field off list. Only the first assign character splits it, so
// "source:render/compose.cpp:48" keeps "render/compose.cpp:48" as its value; without one the whole
// text is the key.
Field take_field(std::string_view& list, char separator, char assign) {
    const size_t end = list.find(separator);
    Field field;
    field.text = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    const size_t at = field.text.find(assign);
    field.key = field.text.substr(0, at);
    field.value = at == std::string_view::npos ? std::string_view() : field.text.substr(at + 1);
    return field;
}

std::optional<Moment> parse_moment(std::string_view query, std::string& error) {
    if (!query.empty() && query.front() == '?') {
        query.remove_prefix(1);
    }
    // Keys may come in any order; one left out keeps its default, and a repeated one takes the
    // later value.
    Moment m;
    while (!query.empty()) {
        const Field field = take_field(query, '&', '=');
        if (!set_moment_value(m, field.key, field.value, error)) {
            return std::nullopt;
        }
    }
    return m;
}

Moment moment_of(const run::Stepper& stepper, int tour) {
    Moment m;
    m.frame = stepper.frame().period;
    m.op = stepper.frame().ops.size();
    m.timing = stepper.machine().timing();
    m.tour = tour;
    return m;
}

bool arrived(const run::Stepper& stepper, const Moment& m) {
    const run::FrameLog& log = stepper.frame();
    return log.period == m.frame && log.ops.size() == std::max<uint64_t>(m.op, 1);
}

// Running on cannot reach such a moment, as the stepper is already past it.
bool behind(const run::Stepper& stepper, const Moment& m) {
    const run::FrameLog& log = stepper.frame();
    return log.period > m.frame || (log.period == m.frame && log.ops.size() > std::max<uint64_t>(m.op, 1));
}

// Covers one stretch, so a caller repeats it until arrived holds: one frame at a time, then the
// operations still to go, 3200 for op 3240 with 40 run.
run::Until toward(const run::Stepper& stepper, const Moment& m) {
    const run::FrameLog& log = stepper.frame();
    if (log.period < m.frame) {
        return run::Until::next_frame(); // stops after the new period's first operation
    }
    const uint64_t target = std::max<uint64_t>(m.op, 1);
    // At or past the target this still asks for one operation, so arrived and behind have to be
    // checked first.
    return run::Until::operations_in_frame(log.ops.size() < target ? target - log.ops.size() : 1);
}

} // namespace explain
