// The moment on screen as a link holds it, and the way back to it.
#include <charconv>

#include "explain/explain.hpp"

namespace explain {

namespace {

bool parse_number(std::string_view text, uint64_t& out) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

constexpr uint64_t MAX_FRAME = 1'000'000'000;
constexpr uint64_t MAX_OP = 10'000'000; // a frame has some fifteen thousand

} // namespace

std::string format_moment(const Moment& m) {
    std::string text = "frame=" + std::to_string(m.frame) + "&op=" + std::to_string(m.op) +
                       "&timing=" + pc::timing_name(m.timing);
    if (m.tour >= 0) {
        text += "&tour=" + std::to_string(m.tour);
    }
    return text;
}

bool set_moment_value(Moment& m, std::string_view key, std::string_view value, std::string& error) {
    uint64_t n = 0;
    if (key == "frame") {
        if (!parse_number(value, n) || n > MAX_FRAME) {
            error = "frame must be a whole number from 0 to " + std::to_string(MAX_FRAME);
            return false;
        }
        m.frame = n;
    } else if (key == "op") {
        if (!parse_number(value, n) || n > MAX_OP) {
            error = "op must be a whole number from 0 to " + std::to_string(MAX_OP);
            return false;
        }
        m.op = n;
    } else if (key == "timing") {
        const auto timing = pc::timing_from_name(value);
        if (!timing) {
            error = "timing must be isa8, isa16, vlb or instant";
            return false;
        }
        m.timing = *timing;
    } else if (key == "tour") {
        if (!parse_number(value, n) || n >= TOUR.size()) {
            error = "tour must be a stop from 0 to " + std::to_string(TOUR.size() - 1);
            return false;
        }
        m.tour = static_cast<int>(n);
    }
    return true;
}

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

bool behind(const run::Stepper& stepper, const Moment& m) {
    const run::FrameLog& log = stepper.frame();
    return log.period > m.frame || (log.period == m.frame && log.ops.size() > std::max<uint64_t>(m.op, 1));
}

run::Until toward(const run::Stepper& stepper, const Moment& m) {
    const run::FrameLog& log = stepper.frame();
    if (log.period < m.frame) {
        return run::Until::next_frame(); // stops after the new period's first operation
    }
    const uint64_t target = std::max<uint64_t>(m.op, 1);
    return run::Until::operations_in_frame(log.ops.size() < target ? target - log.ops.size() : 1);
}

} // namespace explain
