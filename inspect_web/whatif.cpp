// The page's What-if panel: the frame on screen run again on a second emulated
// PC (explain::what_if), its figures as JSON and its monitor's picture.
#include <emscripten/emscripten.h>

#include <string>

#include <fmt/format.h>

#include "explain/explain.hpp"
#include "inspect_web/pictures.hpp"

namespace {

std::string answer;
explain::WhatIf shown[2]; // the effect's own, the variant's

std::string figures(const explain::WhatIf& w) {
    return fmt::format(R"({{"frame":{},"operations":{},"busy_us":{:.1f},"band_rows":{},"refreshes":{},"fits":{}}})",
                       w.frame, w.operations, w.busy_us, w.band_rows, w.refreshes, w.fits);
}

} // namespace

extern "C" {

// The variant ("timing:vlb", "no-latches", "one-page") of frame period `frame`
// of a run at `timing`: {"variant", "real": {...}, "what_if": {...}, "sentence"},
// or {"error"} for a name it does not know.
EMSCRIPTEN_KEEPALIVE const char* inspect_what_if(int frame, const char* timing_name, const char* variant) {
    const auto timing = pc::timing_from_name(timing_name);
    const auto chosen = timing ? explain::parse_variant(variant, *timing) : std::nullopt;
    if (!chosen) {
        answer =
            R"({"error":"whatif must be timing:isa8, timing:isa16, timing:vlb, timing:instant, no-latches or one-page"})";
        return answer.c_str();
    }
    const uint16_t phase = explain::phase_of_frame(static_cast<uint64_t>(frame));
    shown[0] = explain::what_if(explain::Variant::timing, *timing, phase);
    shown[1] = explain::what_if(chosen->first, chosen->second, phase);
    for (explain::WhatIf& w : shown) {
        for (uint32_t& pixel : w.picture) {
            pixel = inspect_web::rgba(pixel); // in the canvas's byte order, as the screen's
        }
    }
    // The texts hold no quote or backslash.
    answer = fmt::format(R"({{"variant":"{}","real":{},"what_if":{},"sentence":"{}"}})",
                         explain::format_variant(chosen->first, chosen->second), figures(shown[0]), figures(shown[1]),
                         explain::what_if_sentence(shown[0], shown[1]));
    return answer.c_str();
}

// The monitor's 320 x 200 picture (RGBA bytes) of the last answer: 0 the effect's, 1 the variant's.
EMSCRIPTEN_KEEPALIVE const uint32_t* inspect_what_if_picture(int which) {
    const explain::WhatIf& w = shown[which ? 1 : 0];
    return w.picture.empty() ? nullptr : w.picture.data();
}

} // extern "C"
