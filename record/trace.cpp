// The trace: one period's events at a time, written when the period ends.
#include "record/trace.hpp"

#include <cstdio>

#include "pc/vga.hpp"

namespace record {

namespace {

constexpr int PID = 1;
constexpr int TID = 1;

// Emulated time in 1/1024ths of a microsecond, the one conversion from ticks:
// every boundary is converted once, and a span's duration is the difference
// of its ends, so spans that share an end share it exactly.
constexpr uint64_t STEPS_PER_US = 1024;
uint64_t steps(pc::Ticks ticks) {
    const auto t = static_cast<unsigned __int128>(ticks);
    return static_cast<uint64_t>((t * STEPS_PER_US + pc::TICKS_PER_US / 2) / pc::TICKS_PER_US);
}

// Microseconds, exactly: 1/1024 is 0.0009765625, ten decimals at most.
std::string us(uint64_t count) {
    char text[48];
    const uint64_t fraction = (count % STEPS_PER_US) * 9'765'625;
    int length = std::snprintf(text, sizeof text, "%llu.%010llu", static_cast<unsigned long long>(count / STEPS_PER_US),
                               static_cast<unsigned long long>(fraction));
    while (text[length - 1] == '0' && text[length - 2] != '.')
        --length;
    return std::string(text, static_cast<size_t>(length));
}

// The numbers a mark carries, by what they mean for that mark.
std::string mark_args(uint8_t id, uint16_t a, uint16_t b) {
    const run::MarkInfo& info = run::mark_info(id);
    std::string text = "{";
    char field[64];
    if (info.a) {
        std::snprintf(field, sizeof field, "\"%s\":%u", info.a, a);
        text += field;
    }
    if (info.b) {
        std::snprintf(field, sizeof field, "%s\"%s\":%u", info.a ? "," : "", info.b, b);
        text += field;
    }
    return text + "}";
}

} // namespace

TraceWriter::TraceWriter(Write write, const pc::Machine& machine, uint64_t first_period, uint64_t last_period)
    : write_(std::move(write)), machine_(machine), first_period_(first_period), last_period_(last_period) {
    const std::string head = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n";
    write_(head);
    char meta[160];
    std::snprintf(meta, sizeof meta,
                  "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":%d,\"args\":{\"name\":\"emulated PC (%s)\"}}", PID,
                  pc::timing_name(machine.timing()));
    event(meta);
    std::snprintf(meta, sizeof meta,
                  "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":%d,\"tid\":%d,\"args\":{\"name\":\"frame loop\"}}",
                  PID, TID);
    event(meta);
}

void TraceWriter::event(const std::string& json) {
    if (!first_event_) {
        buffer_ += ",\n";
    }
    first_event_ = false;
    buffer_ += json;
}

void TraceWriter::begin_period_if_new() {
    const uint64_t period = machine_.retraces_since_mode_set();
    if (period == period_) {
        return;
    }
    // The retrace that began the new period has just passed: the machine's last
    // counters are the period that ended there.
    const pc::Ticks end = machine_.period_start();
    if (period_ >= first_period_ && period_ <= last_period_) {
        write_period(end, machine_.last_frame_counters());
    }
    if (!marks_.empty()) {
        open_mark_ = marks_.back();
        have_open_mark_ = true;
    }
    marks_.clear();
    flips_.clear();
    by_kind_ = {};
    period_ = period;
    period_start_ = end;
}

void TraceWriter::write_period(pc::Ticks end, const pc::FrameCounters& counters) {
    const uint64_t begins = steps(period_start_);
    const std::string start = us(begins);
    const std::string frame = std::to_string(period_);
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"name\":\"frame %s\",\"cat\":\"frame\",\"ph\":\"X\",\"pid\":%d,\"tid\":%d,\"ts\":%s,\"dur\":%s,"
                  "\"args\":{\"frame\":%s,\"busy_us\":%.1f}}",
                  frame.c_str(), PID, TID, start.c_str(), us(steps(end) - begins).c_str(), frame.c_str(),
                  static_cast<double>(counters.busy_ticks) / pc::TICKS_PER_US);
    event(text);

    // Each mark's span lasts until the next mark; the last one's until the period
    // ends, and it goes on in the next period (the wait for retrace does).
    std::vector<Span> spans;
    if (have_open_mark_) {
        spans.push_back({open_mark_.id, open_mark_.a, open_mark_.b, period_start_});
    }
    spans.insert(spans.end(), marks_.begin(), marks_.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        const Span& s = spans[i];
        const pc::Ticks until = i + 1 < spans.size() ? spans[i + 1].at : end;
        std::snprintf(text, sizeof text,
                      "{\"name\":\"%s\",\"cat\":\"mark\",\"ph\":\"X\",\"pid\":%d,\"tid\":%d,\"ts\":%s,\"dur\":%s,"
                      "\"args\":%s}",
                      run::mark_name(s.id), PID, TID, us(steps(s.at)).c_str(), us(steps(until) - steps(s.at)).c_str(),
                      mark_args(s.id, s.a, s.b).c_str());
        event(text);
    }

    std::snprintf(text, sizeof text,
                  "{\"name\":\"retrace\",\"cat\":\"beam\",\"ph\":\"i\",\"s\":\"p\",\"pid\":%d,\"tid\":%d,\"ts\":%s}",
                  PID, TID, start.c_str());
    event(text);
    for (const pc::Ticks flip : flips_) {
        std::snprintf(text, sizeof text,
                      "{\"name\":\"flip\",\"cat\":\"beam\",\"ph\":\"i\",\"s\":\"t\",\"pid\":%d,\"tid\":%d,\"ts\":%s}",
                      PID, TID, us(steps(flip)).c_str());
        event(text);
    }

    // The totals as --stats counts them, then the same operations by what they do.
    const uint64_t copy_reads = by_kind_[static_cast<int>(run::OpKind::copy_read)];
    const uint64_t plane_reads = by_kind_[static_cast<int>(run::OpKind::plane_read)];
    const uint64_t copy_writes = by_kind_[static_cast<int>(run::OpKind::copy_write)];
    const uint64_t plane_writes = by_kind_[static_cast<int>(run::OpKind::plane_write)];
    const uint64_t status_reads = by_kind_[static_cast<int>(run::OpKind::status_read)];
    const uint64_t other_reads = by_kind_[static_cast<int>(run::OpKind::other_read)];
    uint64_t port_writes = 0;
    for (run::OpKind k : {run::OpKind::seq_write, run::OpKind::gc_write, run::OpKind::crtc_write,
                          run::OpKind::dac_write, run::OpKind::other_write}) {
        port_writes += by_kind_[static_cast<int>(k)];
    }
    std::snprintf(text, sizeof text,
                  "{\"name\":\"bus operations\",\"ph\":\"C\",\"pid\":%d,\"ts\":%s,\"args\":{\"memory_reads\":%llu,"
                  "\"memory_writes\":%llu,\"port_reads\":%llu,\"status_reads\":%llu,\"port_writes\":%llu}}",
                  PID, start.c_str(), static_cast<unsigned long long>(copy_reads) + plane_reads,
                  static_cast<unsigned long long>(copy_writes) + plane_writes,
                  static_cast<unsigned long long>(status_reads) + other_reads,
                  static_cast<unsigned long long>(status_reads), static_cast<unsigned long long>(port_writes));
    event(text);
    std::snprintf(text, sizeof text,
                  "{\"name\":\"bus operations by kind\",\"ph\":\"C\",\"pid\":%d,\"ts\":%s,\"args\":{", PID,
                  start.c_str());
    std::string kinds = text;
    for (int k = 0; k < run::OP_KINDS; ++k) {
        std::snprintf(text, sizeof text, "%s\"%s\":%llu", k ? "," : "", run::op_kind_name(static_cast<run::OpKind>(k)),
                      static_cast<unsigned long long>(by_kind_[k]));
        kinds += text;
    }
    kinds += "}}";
    event(kinds);

    write_(buffer_);
    buffer_.clear();
}

void TraceWriter::bus_operation(const pc::BusOperation& op) {
    begin_period_if_new();
    const run::OpKind kind = run::op_kind(op);
    ++by_kind_[static_cast<int>(kind)];
    // The flip: the start address high byte, as one word to the CRTC.
    if (kind == run::OpKind::crtc_write && op.word && (op.value & 0xFF) == vga::CRTC_START_HIGH) {
        flips_.push_back(op.at);
    }
}

void TraceWriter::mark(const pc::Mark& mark) {
    begin_period_if_new();
    marks_.push_back({mark.id, mark.a, mark.b, mark.at});
}

void TraceWriter::finish() {
    buffer_ += "\n]}\n";
    write_(buffer_);
    buffer_.clear();
}

} // namespace record
