// The panels that answer a learner's questions: what if the frame were made
// another way (run for real on a second PC), and where the sine and the mirror
// put each band.
#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "inspect/panels.hpp"

namespace inspect {

namespace {

const ImVec4 YES(0.45f, 0.9f, 0.45f, 1.0f);
const ImVec4 NO(1.0f, 0.45f, 0.35f, 1.0f);
const ImVec4 QUIET(0.6f, 0.6f, 0.65f, 1.0f);

// The source is const, so the alpha bits go into a copy: 0x00AA5500 reaches the texture as
// 0xFFAA5500, opaque.
void show_picture(Picture& picture, const std::vector<uint32_t>& pixels, ImVec2 size) {
    std::vector<uint32_t> argb(pixels);
    for (uint32_t& p : argb) {
        p |= 0xFF000000;
    }
    picture.update(argb.data());
    ImGui::Image(picture.id(), size);
}

// Writes into whatever layout group is open; what_if_panel calls it under each of its two
// pictures, so both columns list the same figures in the same order.
void figures(const char* who, const explain::WhatIf& w) {
    ImGui::TextUnformatted(who);
    ImGui::Text("%" PRIu64 " operations, %.1f us", w.operations, w.busy_us);
    ImGui::Text("grey band: %d rows", w.band_rows);
    if (w.fits) {
        // The cast keeps the refresh length in microseconds fractional. With a refresh of 16000
        // us, a busy time of 4000 us would read 25%.
        ImGui::TextColored(YES, "fits one refresh (%.0f%%)",
                           100.0 * w.busy_us / (static_cast<double>(pc::TICKS_PER_FRAME) / pc::TICKS_PER_US));
    } else {
        ImGui::TextColored(NO, "does not fit: %d refreshes", w.refreshes);
    }
}

} // namespace

// The choice is read once at the top and a click only queues a command, so the rest of this call
// still shows the choice it started with.
void what_if_panel(const View& view) {
    const explain::Controller& c = view.controller;
    const run::Stepper& s = view.stepper;
    const pc::Timing timing = s.machine().timing();
    const int choice = c.what_if();
    ImGui::TextWrapped("What if this frame were made another way? A second emulated PC runs it for real: the "
                       "variant's program from its start to the frame with this phase.");
    // While recording, the buttons go but the comparison for the current choice stays.
    if (!view.recording) {
        // As many to a line as fit.
        const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        for (int i = 0; i < static_cast<int>(explain::WHAT_IF_CHOICES.size()); ++i) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                                ImGui::CalcTextSize(explain::WHAT_IF_CHOICES[i]).x;
            // The item rectangle is the previous button's, in screen coordinates like right_edge.
            // If that button ends at 300, with spacing 8 and a width of 120, this one joins the
            // line only when the edge lies beyond 428.
            if (i && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width < right_edge) {
                ImGui::SameLine();
            }
            // Clicking the active choice sends -1, which clears it.
            if (ImGui::RadioButton(explain::WHAT_IF_CHOICES[i], choice == i)) {
                view.issued.push_back({explain::Command::what_if, choice == i ? -1 : i});
            }
        }
    }
    // Also keeps a negative choice from indexing WHAT_IF_CHOICES below.
    if (choice < 0) {
        ImGui::TextColored(QUIET, "Choose one: another timing, the copies without the latches, or one page.");
        return;
    }
    // The button's label is also the text parsed here, so rewording a label changes what
    // parse_variant gets.
    const auto variant = explain::parse_variant(explain::WHAT_IF_CHOICES[choice], timing);
    const uint16_t phase = explain::phase_of_frame(s.frame().period);
    // The baseline takes the machine's own timing and the same phase as the variant, so the two
    // columns compare like with like.
    const explain::WhatIf real = explain::what_if(explain::Variant::timing, timing, phase);
    const explain::WhatIf w = explain::what_if(variant->first, variant->second, phase);
    // Two columns and the gap between them: 408 wide with spacing 8 gives 200 each, so pictures of
    // 200 x 150.
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    const ImVec2 size(half, half * 3 / 4); // as the monitor shows 320 x 200: 4:3
    ImGui::BeginGroup();
    show_picture(view.pictures.whatif_real, real.picture, size);
    figures(("the effect, " + std::string(pc::timing_name(timing))).c_str(), real);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    show_picture(view.pictures.whatif, w.picture, size);
    figures(explain::WHAT_IF_CHOICES[choice], w);
    ImGui::EndGroup();
    ImGui::TextWrapped("%s", explain::what_if_sentence(real, w).c_str());
}

void sine_panel(const View& view) {
    const explain::SineView v = explain::sine_view(view.stepper);
    ImGui::TextWrapped("%s", v.text.c_str());
    std::vector<uint32_t> pixels(static_cast<size_t>(explain::SINE_WIDTH) * explain::SINE_HEIGHT);
    inspect::sine_picture(view.stepper, v, pixels.data());
    view.pictures.sine.update(pixels.data());
    // As large as leaves room for the texts under it, at the picture's own aspect.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Measured at the wrap width the texts are drawn with; a text added under the picture must be
    // counted here too.
    const float below = ImGui::CalcTextSize(v.curve_text.c_str(), nullptr, false, avail.x).y +
                        ImGui::CalcTextSize(v.mirror_text.c_str(), nullptr, false, avail.x).y +
                        3 * ImGui::GetStyle().ItemSpacing.y;
    const float aspect = static_cast<float>(explain::SINE_WIDTH) / explain::SINE_HEIGHT;
    // The tighter of width and height wins: 640 x 400 available, aspect 2 and 100 below give
    // min(320, 300) = 300, drawn 600 wide. The floor of 60 holds even when the panel has less
    // room.
    const float h = std::max(std::min(avail.x / aspect, avail.y - below), 60.0f);
    ImGui::Image(view.pictures.sine.id(), ImVec2(h * aspect, h));
    ImGui::PushStyleColor(ImGuiCol_Text, QUIET);
    ImGui::TextWrapped("%s", v.curve_text.c_str());
    ImGui::PopStyleColor();
    ImGui::TextWrapped("%s", v.mirror_text.c_str());
}

} // namespace inspect
