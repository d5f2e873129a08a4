// The inspector page's texts and the JSON record that carries them to the page.
#include "inspect_web/texts.hpp"

#include <cstdio>

namespace inspect_web {

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[192];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

std::string binary(uint32_t value, int digits) {
    std::string text;
    for (int i = digits - 1; i >= 0; --i) {
        text += (value >> i & 1) ? '1' : '0';
    }
    return text;
}

void page_byte_json(std::string_view key, const explain::PageByte& b, Json& json) {
    json.open(key).number("segment", b.segment).number("row", b.row).number("byte", b.byte).close();
}

const char* FUNCTIONS[] = {"replace", "AND", "OR", "XOR"};

} // namespace

bool op_at(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost, int line, int dot,
           const run::FrameLog*& log, size_t& index) {
    for (const run::FrameLog* candidate : {&now, &before}) {
        for (size_t i = 0; i < candidate->ops.size(); ++i) {
            const pc::BusOperation& op = candidate->ops[i];
            const pc::Ticks ticks = op.kind == pc::BusKind::memory_read    ? cost.memory_read
                                    : op.kind == pc::BusKind::memory_write ? cost.memory_write
                                                                           : cost.port_access * (op.word ? 2 : 1);
            if (op.line == line && op.dot >= dot && op.dot - dot <= static_cast<int>(ticks / pc::TICKS_PER_DOT) + 1) {
                log = candidate;
                index = i;
                return true;
            }
        }
    }
    return false;
}

void details_json(const explain::Details& d, Json& json) {
    json.text("title", d.title).text("line", d.line).text("where", d.where);
    if (d.has_latches) {
        json.text("latches", format("latches: plane 0 %02X, 1 %02X, 2 %02X, 3 %02X", d.latches[0], d.latches[1],
                                    d.latches[2], d.latches[3]));
    }
    if (d.source) {
        page_byte_json("source", *d.source, json);
    }
    if (d.destination) {
        page_byte_json("destination", *d.destination, json);
    }
}

void registers_json(const explain::Registers& registers, const std::vector<size_t>& changed, Json& json) {
    json.list("registers");
    size_t next_changed = 0;
    for (size_t i = 0; i < registers.size(); ++i) {
        const explain::Register& r = registers[i];
        std::string value;
        if (std::string_view(r.name) == "function") {
            value = format("%u (%s)", r.value, FUNCTIONS[r.value & 3]);
        } else if (r.bits < 0) { // 6-bit levels: red, green, blue
            value = format("%u, %u, %u", r.value >> 16 & 0xFF, r.value >> 8 & 0xFF, r.value & 0xFF);
        } else if (r.bits > 0) {
            value = format("0x%02X  ", r.value) + binary(r.value, r.bits);
        } else {
            value = format(r.value > 9 ? "0x%X" : "%u", r.value);
        }
        bool was_changed = false;
        while (next_changed < changed.size() && changed[next_changed] < i) {
            ++next_changed;
        }
        was_changed = next_changed < changed.size() && changed[next_changed] == i;
        json.list().text({}, r.block).text({}, r.name).text({}, value).flag({}, was_changed).end_list();
    }
    json.end_list();
}

void cost_json(const run::FrameLog& log, pc::Timing timing, Json& json) {
    const explain::CostTable table = explain::cost_table(log);
    const auto row = [&](const explain::CostRow& r) {
        json.list()
            .text({}, r.name)
            .text({}, format("#%06X", r.colour))
            .number({}, static_cast<double>(r.operations))
            .text({}, format("%.1f", r.us))
            .text({}, format("%.1f", r.lines))
            .text({}, format("%.1f%%", r.share * 100))
            .end_list();
    };
    json.list("rows");
    for (const explain::CostRow& r : table.by_mark) {
        if (r.operations) {
            row(r);
        }
    }
    row(table.total);
    json.end_list();
    json.list("bands");
    for (const explain::CostRow& r : table.by_band) {
        row(r);
    }
    json.end_list();

    // The band's arithmetic, as it is computed.
    const explain::BandArithmetic a = explain::band_arithmetic(log, timing);
    json.list("arithmetic");
    for (const explain::Term& t : a.terms) {
        if (t.operations) {
            json.text({}, format("%s: %llu x %.2f us = %.1f us", run::op_kind_name(t.kind),
                                 static_cast<unsigned long long>(t.accesses),
                                 static_cast<double>(t.cost_each) / pc::TICKS_PER_US,
                                 static_cast<double>(t.ticks) / pc::TICKS_PER_US));
        }
    }
    if (a.lead) {
        json.text({}, format("and the first read's part in this frame: %.1f us",
                             static_cast<double>(a.lead) / pc::TICKS_PER_US));
    }
    json.text({}, format("= busy time %s%.1f us; / 31.78 us a line = %.1f lines", a.complete ? "" : "so far ",
                         a.busy_us, a.busy_lines));
    if (a.band_known) {
        json.text({}, format("colour 0 black again %.1f us in, %.1f lines after line 412: the band covers rows 0-%d",
                             static_cast<double>(a.black_ticks) / pc::TICKS_PER_US, a.black_lines, a.band_rows - 1));
    }
    json.end_list();
    json.list("presets");
    for (const explain::Priced& p : explain::priced_at_presets(a)) {
        json.list()
            .text({}, pc::timing_name(p.timing))
            .text({}, format("%.0f us", p.busy_us))
            .text({}, format("%.1f", p.busy_lines))
            .number({}, p.band_rows)
            .end_list();
    }
    json.end_list();
}

// ---- JSON ----------------------------------------------------------------------------

void Json::key(std::string_view name) {
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') {
        out_ += ',';
    }
    if (!name.empty()) {
        text({}, name);
        out_ += ':';
    }
}

Json& Json::open(std::string_view name) {
    key(name);
    out_ += '{';
    return *this;
}

Json& Json::close() {
    out_ += '}';
    return *this;
}

Json& Json::list(std::string_view name) {
    key(name);
    out_ += '[';
    return *this;
}

Json& Json::end_list() {
    out_ += ']';
    return *this;
}

Json& Json::text(std::string_view name, std::string_view value) {
    if (!name.empty()) {
        key(name);
    } else if (!out_.empty() && out_.back() != '{' && out_.back() != '[' && out_.back() != ':' && out_.back() != ',') {
        out_ += ',';
    }
    out_ += '"';
    for (const char c : value) {
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out_ += format("\\u%04x", c);
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
    return *this;
}

Json& Json::number(std::string_view name, double value) {
    key(name);
    out_ += format("%.17g", value);
    return *this;
}

Json& Json::flag(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

} // namespace inspect_web
