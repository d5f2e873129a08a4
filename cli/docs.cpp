// tubes-docs: what the docs and the man page say that the build knows, made
// from the build itself so that no page can disagree with it:
//
//   tubes-docs keys inspector|window markdown|man
//       a table of keys: the inspector's from its one table of commands
//       (explain/commands.cpp), the window's from window/keys.hpp (the same
//       tables --help is made from);
//   tubes-docs figures
//       "NAME<TAB>VALUE" lines: what the tour's frame costs at the default
//       timing, counted on the emulated PC as the inspector's cost panel counts it.
//
// tools/docs_figures.py writes them into README.md, docs/ and tubes(1), and
// ctest docs.figures checks that they hold them. Not installed.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "run/scancodes.hpp"
#include "run/stepper.hpp"
#include "window/keys.hpp"

namespace {

struct Row {
    std::string key;
    bool is_key;
    std::string description;
};

std::vector<Row> inspector_keys() {
    std::vector<Row> rows;
    for (const explain::CommandInfo& info : explain::COMMANDS) {
        if (*info.desktop_key == '\0')
            continue;
        std::string description = info.description;
        if (info.repeats)
            description += " Held, it does it again.";
        rows.push_back({explain::desktop_key_text(info), true, description});
    }
    return rows;
}

std::vector<Row> window_keys() {
    std::vector<Row> rows;
    for (const window::KeyInfo& info : window::KEYS)
        rows.push_back({info.key, info.is_key, info.description});
    return rows;
}

// roff takes a backslash as an escape and a plain '-' as a hyphen, not the
// minus an option is written with.
std::string man_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

void print_keys(const std::vector<Row>& rows, const char* heading, bool man) {
    if (!man)
        std::printf("| key | %s |\n|---|---|\n", heading);
    for (const Row& row : rows) {
        if (man)
            std::printf(".TP\n.%s %s\n%s\n", row.is_key ? "B" : "I", man_text(row.key).c_str(),
                        man_text(row.description).c_str());
        else
            std::printf("| %s | %s |\n", row.key.c_str(), row.description.c_str());
    }
}

uint64_t sum(const std::array<explain::Term, run::OP_KINDS>& terms, std::initializer_list<run::OpKind> kinds,
             bool accesses) {
    uint64_t n = 0;
    for (const run::OpKind kind : kinds)
        n += accesses ? terms[static_cast<int>(kind)].accesses : terms[static_cast<int>(kind)].operations;
    return n;
}

// The tour's frame at the default timing, as its cost panel shows it: the
// effect run under a stepper to the start of the frame after, and the frame's
// log summed up.
int print_figures() {
    pc::Machine machine(pc::Timing::isa8);
    std::optional<explain::BandArithmetic> found;
    run::Stepper stepper(machine, run::Until::next_frame(), [&](run::Stepper& s) {
        if (s.last_frame().period < explain::TOUR_FRAME)
            return run::Until::next_frame();
        found = explain::band_arithmetic(s.last_frame(), pc::Timing::isa8);
        s.deliver_scan_code(run::SPACE_MAKE);
        return run::Until::end();
    });
    if (stepper.run() != 0 || !found || !found->complete || !found->band_known) {
        std::fprintf(stderr, "tubes-docs: the effect did not reach frame %llu\n",
                     static_cast<unsigned long long>(explain::TOUR_FRAME));
        return 1;
    }
    using run::OpKind;
    const explain::BandArithmetic& a = *found;
    const auto& t = a.terms;
    const std::initializer_list<OpKind> ports = {OpKind::seq_write, OpKind::gc_write,    OpKind::crtc_write,
                                                 OpKind::dac_write, OpKind::other_write, OpKind::status_read,
                                                 OpKind::other_read};
    const std::initializer_list<OpKind> port_writes = {OpKind::seq_write, OpKind::gc_write, OpKind::crtc_write,
                                                       OpKind::dac_write, OpKind::other_write};
    const uint64_t writes = sum(t, port_writes, false);
    const uint64_t write_accesses = sum(t, port_writes, true);
    const double us = static_cast<double>(pc::TICKS_PER_US);
    const std::string frame = "frame " + std::to_string(explain::TOUR_FRAME);
    const auto figure = [&](const char* name, const std::string& value) {
        std::printf("%s %s\t%s\n", frame.c_str(), name, value.c_str());
    };
    const auto tenths = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return std::string(text);
    };
    figure("memory reads", std::to_string(sum(t, {OpKind::copy_read, OpKind::plane_read}, false)));
    figure("copy reads", std::to_string(sum(t, {OpKind::copy_read}, false)));
    figure("drawer reads", std::to_string(sum(t, {OpKind::plane_read}, false)));
    figure("memory writes", std::to_string(sum(t, {OpKind::copy_write, OpKind::plane_write}, false)));
    figure("port accesses", std::to_string(sum(t, ports, true)));
    figure("port writes", std::to_string(writes));
    figure("word writes", std::to_string(write_accesses - writes)); // a word crosses the 8-bit bus as two accesses
    figure("port write accesses", std::to_string(write_accesses));
    figure("lead us", tenths(static_cast<double>(a.lead) / us));
    figure("busy us", tenths(a.busy_us));
    figure("busy ms", std::to_string(static_cast<int>(a.busy_us / 1000 + 0.5)));
    figure("busy lines", tenths(a.busy_lines));
    figure("black lines", tenths(a.black_lines));
    // The row the beam was on then, worked out as the docs do from the lines
    // as they give them (a tenth): line 0 comes after the retrace's lines and
    // the blank ones below the picture, and each row is scanned twice.
    const long lines_before_row_0 = pc::LINES_PER_FRAME - pc::RETRACE_FIRST_LINE;
    const long hundredths = (std::lround(a.black_lines * 10) - lines_before_row_0 * 10) * 5;
    figure("black row", std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                            std::to_string(hundredths % 10));
    figure("band rows", std::to_string(a.band_rows));
    figure("band last row", std::to_string(a.band_rows - 1));
    for (const explain::Priced& p : explain::priced_at_presets(a)) {
        const std::string timing = pc::timing_name(p.timing);
        figure((timing + " busy us").c_str(), tenths(p.busy_us));
        figure((timing + " band rows").c_str(), std::to_string(p.band_rows));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "figures")
        return print_figures();
    if (args.size() == 3 && args[0] == "keys" && (args[1] == "inspector" || args[1] == "window") &&
        (args[2] == "markdown" || args[2] == "man")) {
        const bool inspector = args[1] == "inspector";
        print_keys(inspector ? inspector_keys() : window_keys(), inspector ? "in the inspector" : "what it does",
                   args[2] == "man");
        return 0;
    }
    std::fprintf(stderr, "usage: tubes-docs keys inspector|window markdown|man\n       tubes-docs figures\n");
    return 2;
}
