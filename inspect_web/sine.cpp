// The page's Sine and mirror panel: the model's figures for the band in hand and
// the mirror as JSON, and the panel's picture, made when the page shows it.
#include <emscripten/emscripten.h>

#include <vector>

#include "explain/explain.hpp"
#include "inspect_web/json.hpp"
#include "inspect_web/pictures.hpp"
#include "inspect_web/sine.hpp"

namespace inspect_web {

namespace {

Json answer;
std::vector<uint32_t> picture(static_cast<size_t>(explain::SINE_WIDTH) * explain::SINE_HEIGHT);

} // namespace

const char* sine_json(const run::Stepper& stepper) {
    const explain::SineView v = explain::sine_view(stepper);
    explain::sine_picture(stepper, v, picture.data());
    for (uint32_t& pixel : picture) {
        pixel = rgba(pixel);
    }
    const explain::SineBand& b = v.bands[v.band];
    answer.clear();
    answer.open()
        .number("phase", v.phase)
        .number("band", v.band)
        .number("entry", b.entry)
        .number("byteColumn", b.byte_column)
        .number("shift", b.shift)
        .number("x", b.x)
        .flag("mirrorStarted", v.mirror_started)
        .number("mirrorCopies", v.mirror_copies)
        .text("text", v.text)
        .text("curveText", v.curve_text)
        .text("mirrorText", v.mirror_text)
        .close();
    return answer.str().c_str();
}

const uint32_t* sine_picture() { return picture.data(); }

} // namespace inspect_web
