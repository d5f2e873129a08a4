// What the inspectors' panels say, made once for both: the desktop draws these
// strings as they are, the page puts them into its DOM from the record
// inspect_web/ makes of them. A panel's wording lives here and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "run/stepper.hpp"

namespace explain {

struct RegisterLine {
    const char* block; // "Sequencer", ...
    const char* name;  // "Map Mask", ...
    std::string value; // "0x0F 1111"
    bool changed;      // at the last step
};

// One row of a cost table: a mark's, a band's or the total.
struct CostLine {
    std::string name;
    uint32_t colour;
    uint64_t operations;
    std::string us, lines, share; // "492.0", "15.5", "3.4%"
};

// A line of the band's arithmetic; quiet ones say which kinds a sum is made of.
struct ArithmeticLine {
    std::string text;
    bool quiet = false;
};

struct PresetLine {
    std::string timing;            // "isa8", "isa8 (running)"
    std::string busy, lines, band; // "12022.6", "378.3", "rows 0-170"
    bool running;
};

// The cost of one frame's log so far: by mark, by band, the arithmetic of its
// band and the same counts at every timing.
struct CostTexts {
    std::string title;             // "frame 164, at isa8"
    std::vector<CostLine> by_mark; // every mark kind in MARKS order, then "all"
    std::vector<CostLine> by_band;
    std::string arithmetic_title;
    std::vector<ArithmeticLine> arithmetic;
    std::vector<PresetLine> presets;
    bool band_known = false; // colour 0 has gone black again: the band's height is a sum of what came before
};
CostTexts cost_texts(const run::FrameLog& log, pc::Timing timing);

struct TourTexts {
    int stop;          // 0-based
    std::string title; // "Stop 3 of 9: The palette turns grey"
    std::string text;
    Panel panel;
};

// A panel of lines only, drawn as it stands by both inspectors.
struct PanelText {
    std::string id;    // the page's element id: "panel-" + id
    std::string title; // "Data path"
    std::vector<std::string> lines;
};

struct Texts {
    std::string status;     // "paused, frame 165, operation 2, 2.5 us into it (2333423 operations since the start)"
    std::string beam;       // "beam: line 412, dot 61 (vertical retrace)"
    std::string last;       // "last operation: ..."
    std::string last_where; // "12.0 us into the frame, line 412, ..."
    std::string last_latches;
    std::string last_mark; // "at mark: ..." or "last mark: ..."
    std::string link;      // "?frame=...&op=..."
    std::string message;
    std::string shown_page; // "on screen: page 0xA000"
    std::string drawn_page; // "being drawn: page 0xA800"
    std::vector<RegisterLine> registers;
    std::string indicator; // "indicator (colour 0): level 16, drawing"
    std::string busy;      // "last frame busy 12023 of 14267 us"
    double busy_share = 0;
    std::string into; // "this frame so far 2 us"
    double into_share = 0;
    CostTexts cost_now, cost_last;
    std::optional<TourTexts> tour;
    std::vector<PanelText> extra;
};

// The frame whose band an inspector explains when it has room for one: this
// frame once colour 0 has gone black again in it (the sum the tour's stop at
// that write speaks of), else the last frame, whose band is on the screen.
const CostTexts& band_explained(const Texts& texts);

// Everything the panels say at this stop; without `costs`, the two cost tables are
// left empty (a page that does not show them, or keeps its own, asks for none).
Texts texts(const run::Stepper& stepper, const Controller& controller, const LastStep& step, bool costs = true);
// One operation's latches: "latches: plane 0 D5, 1 E6, 2 F8, 3 00".
std::string latches_text(const Details& details);
// The beam's place in words: "beam: line 412, dot 61 (vertical retrace)".
std::string beam_text(int line, int dot);

} // namespace explain
