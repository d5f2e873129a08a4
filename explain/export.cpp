// A frame's events as CSV or JSON: one row per bus operation.
#include <fmt/format.h>

#include <iterator>

#include "explain/explain.hpp"

namespace explain {

namespace {

// The names stand in the order in which frame() writes a CSV row's fields; change both together.
const char* CSV_HEADER = "frame,op,kind,address,value,planes,time_us,line,dot,mark,source\n";

// 0xFF means no mark was set yet and gives an empty field, without a lookup in the marks table.
std::string mark_name_of(uint8_t id) { return id == 0xFF ? "" : run::mark_name(id); }

} // namespace

std::optional<EventExport::Format> export_format_for(std::string_view path) {
    const auto ends = [&](std::string_view tail) {
        // A path that is nothing but the extension is refused: ".csv" gives no format. The check
        // also keeps the subtraction below from wrapping on a shorter path.
        if (path.size() <= tail.size()) {
            return false;
        }
        for (size_t i = 0; i < tail.size(); ++i) {
            const char c = path[path.size() - tail.size() + i];
            // Only the path's letters are lowered, so "RUN.CSV" matches but `tail` itself must be
            // given in lower case.
            if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) {
                return false;
            }
        }
        return true;
    };
    if (ends(".csv")) {
        return EventExport::Format::csv;
    }
    if (ends(".json")) {
        return EventExport::Format::json;
    }
    return std::nullopt;
}

EventExport::EventExport(Format format, pc::Timing timing) : format_(format), timing_(timing) {
    if (format_ == Format::csv) {
        buffer_ = CSV_HEADER;
    } else {
        // The object and its "frames" array stay open here; finish() closes them after the last
        // frame.
        buffer_ = std::string("{\"timing\":\"") + pc::timing_name(timing_) + "\",\"frames\":[";
    }
}

void EventExport::frame(const run::FrameLog& log) {
    auto out = std::back_inserter(buffer_);
    const std::vector<Event> events = frame_events(log);
    if (format_ == Format::json) {
        // The comma hangs on first_frame_, not on an empty buffer_, because take() may have
        // emptied the buffer between two frames.
        fmt::format_to(out, "{}\n{{\"frame\":{},\"operations\":[", first_frame_ ? "" : ",", log.period);
    }
    first_frame_ = false;
    for (const Event& e : events) {
        const double us = static_cast<double>(e.since_start) / pc::TICKS_PER_US;
        const std::string mark = mark_name_of(e.mark);
        const std::string source = source_name(e.source);
        // Planes belong to display memory: a port operation has none.
        const bool memory = e.op.kind == pc::BusKind::memory_read || e.op.kind == pc::BusKind::memory_write;
        const bool csv = format_ == Format::csv;
        // An absent value is an empty field in CSV but has to be null in JSON. For planes 15, CSV
        // gets 0xF and JSON 15.
        const std::string planes = !memory
                                       ? (csv ? "" : "null")
                                       : (csv ? fmt::format("0x{:X}", e.op.planes) : fmt::format("{}", e.op.planes));
        if (format_ == Format::csv) {
            // The value's field takes two arguments, the value and its width in digits: 5 is
            // written 0x05 for a byte and 0x0005 for a word.
            fmt::format_to(out, "{},{},{},0x{:X},0x{:0{}X},{},{:.3f},{},{},{},{}\n", log.period, e.index + 1,
                           run::op_kind_name(e.kind), e.op.address, e.op.value, e.op.word ? 4 : 2, planes, us,
                           e.op.line, e.op.dot, mark, source);
        } else {
            fmt::format_to(
                out,
                "{}\n{{\"op\":{},\"kind\":\"{}\",\"address\":{},\"value\":{},\"planes\":{},\"time_us\":{:.3f},"
                "\"line\":{},\"dot\":{},\"mark\":\"{}\",\"source\":\"{}\"}}",
                e.index ? "," : "", e.index + 1, run::op_kind_name(e.kind), e.op.address, e.op.value, planes, us,
                e.op.line, e.op.dot, mark, source);
        }
    }
    if (format_ == Format::json) {
        buffer_ += "]}";
    }
}

// May be called between frames to write a long export in pieces; the pieces joined in order, with
// finish()'s last, make the whole text.
std::string EventExport::take() {
    std::string ready;
    ready.swap(buffer_);
    return ready;
}

// Call it once, after the last frame: each call in JSON appends the closing brackets again.
std::string EventExport::finish() {
    if (format_ == Format::json) {
        buffer_ += "\n]}\n";
    }
    return take();
}

std::string events_csv(const run::FrameLog& log, pc::Timing timing) {
    EventExport out(EventExport::Format::csv, timing);
    out.frame(log);
    return out.finish();
}

std::string events_json(const run::FrameLog& log, pc::Timing timing) {
    EventExport out(EventExport::Format::json, timing);
    out.frame(log);
    return out.finish();
}

} // namespace explain
