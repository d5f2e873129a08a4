// The desktop inspector driven by a script of its commands, for the test that
// holds the inspector page to the same stops, texts and plot: a fresh machine
// opened paused at op 1 of FRAME (as the page's ?frame=FRAME&op=1&timing=TIMING
// opens it), then each command of SCRIPT in turn, given to the controller as the
// window's keys and buttons give them, the layout drawn off screen after each as
// the window draws it. Each stop is printed as one line of JSON: where it is,
// what the panels said and a hash of the plot's and the Sine and mirror panel's pictures. A step back replays the
// run on a fresh machine, as the window does.
//
// Usage: inspect_script TIMING FRAME SCRIPT   (SCRIPT: command ids, comma-separated;
//        "filter:K" gives a command its value, "line:N" is line N of the file
//        the Source tab shows, "run-to=CONDITION" sets the condition, then runs to it)
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "explain/chain.hpp"
#include "explain/controller.hpp"
#include "explain/find.hpp"
#include "explain/source.hpp"
#include "explain/texts.hpp"
#include "inspect/inspect.hpp"
#include "inspect/panels.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace {

struct Step {
    explain::Command command;
    int value = -2;
    std::string condition; // run-to=...
};

// FNV-1a over the picture's red, green and blue bytes, row by row: the page's
// test hashes its canvas the same way.
uint64_t picture_hash(const std::vector<uint32_t>& pixels) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const uint32_t p : pixels) {
        for (const int shift : {16, 8, 0}) {
            hash = (hash ^ (p >> shift & 0xFF)) * 0x100000001B3ull;
        }
    }
    return hash;
}

nlohmann::json stop_json(const run::Stepper& s, const explain::Controller& c, const explain::Texts& t) {
    nlohmann::json registers = nlohmann::json::array();
    for (const explain::RegisterLine& r : t.registers) {
        registers.push_back({r.block, r.name, r.value, r.changed});
    }
    std::vector<uint32_t> plot(static_cast<size_t>(explain::PLOT_WIDTH) * explain::PLOT_HEIGHT);
    inspect::plot_picture(s, c, plot.data());
    // The Source panel's four tabs, on the operation run last.
    const auto op = c.focus(s, std::nullopt);
    nlohmann::json chain = nlohmann::json::array();
    const auto picked = c.chain(s);
    if (picked) {
        for (const explain::ChainLink& link : picked->links) {
            chain.push_back({explain::chain_step_name(link.step), link.op ? link.op->index + 1 : 0});
        }
    }
    const auto path = op ? explain::data_path(s, *op) : std::nullopt;
    const std::vector<explain::OpRef> rows = explain::op_list(s, c.filter());
    // The Sine and mirror panel: its figures and its picture as the panel draws it.
    const explain::SineView sine = explain::sine_view(s);
    const explain::SineBand& band = sine.bands[sine.band];
    std::vector<uint32_t> sine_pixels(static_cast<size_t>(explain::SINE_WIDTH) * explain::SINE_HEIGHT);
    inspect::sine_picture(s, sine, sine_pixels.data());
    return {{"frame", s.frame().period},
            {"op", s.frame().ops.size()},
            {"operations", s.operations()},
            {"status", t.status},
            {"beam", t.beam},
            {"last", t.last},
            {"lastMark", t.last_mark},
            {"link", t.link},
            {"tour", t.tour ? t.tour->title : ""},
            {"tourText", t.tour ? t.tour->text : ""},
            {"bandTitle", explain::band_explained(t).arithmetic_title},
            {"registers", registers},
            {"source", s.frame().ops.empty() ? "" : explain::source_name(s.frame().ops.back())},
            {"sourceTitle", c.source_view(s, op).title},
            {"chainTitle", picked ? explain::chain_title(*picked) : explain::CHAIN_NONE},
            {"chain", chain},
            {"pathTitle", path ? explain::data_path_title(*op) : explain::DATA_PATH_NONE},
            {"stages", path ? explain::data_path_text(*path).stages : std::vector<std::string>{}},
            {"rowsTitle", explain::op_list_title(rows.size())},
            {"condition", c.condition().empty() ? "" : "condition: " + explain::format_condition(c.condition())},
            {"plot", std::to_string(picture_hash(plot))},
            {"sine", {sine.phase, sine.band, band.entry, band.byte_column, band.shift, band.x, sine.mirror_copies}},
            {"sineTexts", {sine.text, sine.curve_text, sine.mirror_text}},
            {"sinePicture", std::to_string(picture_hash(sine_pixels))}};
}

} // namespace

int main(int argc, char** argv) {
    const auto timing = argc == 4 ? pc::timing_from_name(argv[1]) : std::nullopt;
    if (!timing) {
        std::fprintf(stderr, "usage: inspect_script isa8|isa16|vlb|instant FRAME SCRIPT\n");
        return 2;
    }
    std::vector<Step> script;
    for (std::string rest = argv[3]; !rest.empty();) {
        const size_t comma = rest.find(',');
        std::string word = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        Step step;
        if (word.rfind("run-to=", 0) == 0) {
            step.condition = word.substr(7);
            word = "run-to";
        } else if (const size_t colon = word.find(':'); colon != std::string::npos) {
            step.value = std::stoi(word.substr(colon + 1));
            word.resize(colon);
        }
        const auto command = explain::command_named(word);
        if (!command) {
            std::fprintf(stderr, "inspect_script: no command '%s'\n", word.c_str());
            return 2;
        }
        step.command = *command;
        script.push_back(step);
    }

    explain::Controller controller;
    inspect::OffscreenLayout layout;
    size_t next = 0;
    explain::Goal goal;
    goal.moment = {std::stoull(argv[2]), 1, *timing, -1};
    goal.op = true;
    // A step back replays the run on a fresh machine up to the controller's
    // goal, the controller kept, as the desktop inspector does.
    for (std::optional<explain::Goal> replay = goal; replay;) {
        pc::Machine machine(*timing);
        const explain::Goal to = *std::exchange(replay, std::nullopt);
        run::Stepper stepper(machine, run::Until::operations(1), [&](run::Stepper& s) {
            if (const auto until = controller.arrive(s)) {
                return *until;
            }
            for (;;) {
                explain::Texts texts;
                layout.draw(s, controller, &texts);
                std::printf("%s\n", stop_json(s, controller, texts).dump().c_str());
                if (next == script.size()) {
                    return controller.obey(explain::Command::end, s).value_or(run::Until::end());
                }
                Step step = script[next++];
                if (!step.condition.empty()) {
                    std::string error;
                    controller.set_condition(
                        explain::parse_condition(step.condition, error).value_or(explain::Condition{}));
                }
                if (step.command == explain::Command::select_line) {
                    // A line of the file the Source tab shows, as a click on it gives it.
                    const explain::SourceLine shown = controller.source_view(s, controller.focus(s, std::nullopt)).line;
                    step.value += shown.file * explain::LINE_VALUE;
                }
                if (const auto until = controller.obey(step.command, s, step.value)) {
                    return *until;
                }
                if ((replay = controller.take_rewind())) {
                    return run::Until::end();
                }
            }
        });
        machine.set_frame_hook([&](const pc::Frame&) {
            if (controller.ending() || replay) {
                machine.deliver_scan_code(0x39); // Space: the effect ends through its own exit
            }
        });
        controller.go_to(to, &stepper);
        if (stepper.run() != 0) {
            return 1;
        }
    }
    return 0;
}
