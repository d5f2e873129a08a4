// The inspector page's texts and the JSON record that carries them to the page.
#include "inspect_web/texts.hpp"

#include <cstdio>

namespace inspect_web {

namespace {

double microseconds(pc::Ticks ticks) { return static_cast<double>(ticks) / pc::TICKS_PER_US; }

const char* FUNCTIONS[] = {"replace", "AND", "OR", "XOR"};

std::string bits(const char* label, uint8_t value, int width = 8) {
    char digits[9] = {};
    for (int i = 0; i < width; ++i) {
        digits[i] = (value >> (width - 1 - i) & 1) ? '1' : '0';
    }
    char text[64];
    std::snprintf(text, sizeof text, "%-16s 0x%02X  %s", label, value, digits);
    return text;
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

int dots_of(const pc::BusOperation& op, const pc::TimingPreset& cost) {
    pc::Ticks ticks = cost.port_access;
    if (op.kind == pc::BusKind::memory_read) {
        ticks = cost.memory_read;
    } else if (op.kind == pc::BusKind::memory_write) {
        ticks = cost.memory_write;
    } else if (op.word) {
        ticks = 2 * cost.port_access;
    }
    return static_cast<int>(ticks / pc::TICKS_PER_DOT);
}

} // namespace

std::string describe_mark(const pc::Mark& mark) {
    const run::MarkFields fields = run::mark_fields(mark.id);
    std::string text = run::mark_name(mark.id);
    if (fields.a) {
        text += format(std::string_view(fields.a) == "draw_page" ? " %s 0x%04X" : " %s %u", fields.a, mark.a);
    }
    if (fields.b) {
        text += format(", %s %u", fields.b, mark.b);
    }
    return text;
}

std::string describe_op(const pc::BusOperation& op, pc::Ticks period_start) {
    const char* kind = run::op_kind_name(run::op_kind(op));
    const double at = microseconds(op.at - period_start);
    if (op.kind == pc::BusKind::memory_read || op.kind == pc::BusKind::memory_write) {
        const uint32_t window = op.address - 0xA0000;
        return format("%s: offset 0x%04X (row %u, byte %u of page 0x%04X), value 0x%02X, planes %c%c%c%c; "
                      "%.1f us into the frame, line %d, dot %d",
                      kind, window & 0xFFFF, (window & 0x7FFF) / 40, (window & 0x7FFF) % 40,
                      window & 0x8000 ? 0xA800 : 0xA000, op.value, op.planes & 8 ? '3' : '-', op.planes & 4 ? '2' : '-',
                      op.planes & 2 ? '1' : '-', op.planes & 1 ? '0' : '-', at, op.line, op.dot);
    }
    return format("%s: port 0x%03X, %s 0x%0*X; %.1f us into the frame, line %d, dot %d", kind, op.address,
                  op.word ? "word" : "byte", op.word ? 4 : 2, op.value, at, op.line, op.dot);
}

const pc::BusOperation* op_at(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost,
                              int line, int dot, const run::FrameLog** in) {
    for (const run::FrameLog* log : {&now, &before}) {
        for (const pc::BusOperation& op : log->ops) {
            if (op.line == line && op.dot >= dot && op.dot - dot <= dots_of(op, cost) + 1) {
                *in = log;
                return &op;
            }
        }
    }
    return nullptr;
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

// ---- Registers ----------------------------------------------------------------------------

void registers_json(const pc::Machine& m, std::string* last_lines, bool highlight, Json& json) {
    const pc::GraphicsController& gc = m.graphics();
    const pc::Dac& dac = m.dac();
    std::string lines[REGISTER_LINES];
    int n = 0;
    lines[n++] = "Graphics controller";
    lines[n++] = format("%-16s %u", "write mode", gc.write_mode);
    lines[n++] = format("%-16s %s, rotate %u", "function", FUNCTIONS[gc.function & 3], gc.rotate_count);
    lines[n++] = bits("bit mask", gc.bit_mask);
    lines[n++] = bits("set/reset", gc.set_reset, 4);
    lines[n++] = bits("enable s/r", gc.enable_set_reset, 4);
    lines[n++] = format("%-16s %u", "read map", gc.read_map);
    lines[n++] = "Sequencer";
    lines[n++] = bits("map mask", m.sequencer().map_mask, 4);
    lines[n++] = "Latches";
    for (int p = 0; p < 4; ++p) {
        lines[n++] = bits(format("plane %d", p).c_str(), m.latch(p));
    }
    lines[n++] = "CRT controller";
    lines[n++] = format("%-16s 0x%04X", "start (set)", m.crtc().start_address);
    lines[n++] = format("%-16s 0x%04X", "start (latched)", m.crtc().latched_start_address);
    lines[n++] = "DAC";
    lines[n++] = format("%-16s %u, next %s", "write index", dac.write_index,
                        dac.component == 0 ? "red" : dac.component == 1 ? "green" : "blue");
    for (int i = 0; i < 8; i += 2) {
        std::string row = format("colours %d, %d", i, i + 1);
        row.resize(16, ' ');
        for (int c = i; c < i + 2; ++c) {
            const auto& level = dac.entries[m.attribute().palette[c] & 0x3F];
            row += format(" %02u,%02u,%02u", level[0], level[1], level[2]);
        }
        lines[n++] = row;
    }
    const uint8_t level = dac.entries[m.attribute().palette[0] & 0x3F][0];
    lines[n++] = format("indicator (colour 0): level %u, %s", level, level ? "drawing" : "idle");
    json.list("registers");
    for (int i = 0; i < n; ++i) {
        // The block names are the lines without a value: no run of spaces.
        const bool heading = lines[i].find("  ") == std::string::npos && lines[i].find(':') == std::string::npos;
        json.list().text({}, lines[i]).flag({}, highlight && !last_lines[i].empty() && last_lines[i] != lines[i]).flag({}, heading)
            .end_list();
        last_lines[i] = lines[i];
    }
    json.end_list();
}

} // namespace inspect_web
