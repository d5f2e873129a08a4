// The panels that answer a learner's questions: what if the frame were made
// another way (run for real on a second PC), and where the sine and the mirror
// put each band.
#include <algorithm>
#include <cinttypes>
#include <string>

#include "inspect/panels.hpp"

namespace inspect {

namespace {

const ImVec4 YES(0.45f, 0.9f, 0.45f, 1.0f);
const ImVec4 NO(1.0f, 0.45f, 0.35f, 1.0f);
const ImVec4 QUIET(0.6f, 0.6f, 0.65f, 1.0f);

void show_picture(Picture& picture, const std::vector<uint32_t>& pixels, ImVec2 size) {
    std::vector<uint32_t> argb(pixels);
    for (uint32_t& p : argb) {
        p |= 0xFF000000;
    }
    picture.update(argb.data());
    ImGui::Image(picture.id(), size);
}

void figures(const char* who, const explain::WhatIf& w) {
    ImGui::TextUnformatted(who);
    ImGui::Text("%" PRIu64 " operations, %.1f us", w.operations, w.busy_us);
    ImGui::Text("grey band: %d rows", w.band_rows);
    if (w.fits) {
        ImGui::TextColored(YES, "fits one refresh (%.0f%%)",
                           100.0 * w.busy_us / (static_cast<double>(pc::TICKS_PER_FRAME) / pc::TICKS_PER_US));
    } else {
        ImGui::TextColored(NO, "does not fit: %d refreshes", w.refreshes);
    }
}

} // namespace

void what_if_panel(const View& view) {
    const explain::Controller& c = view.controller;
    const run::Stepper& s = view.stepper;
    const pc::Timing timing = s.machine().timing();
    const int choice = c.what_if();
    ImGui::TextWrapped("What if this frame were made another way? A second emulated PC runs it for real: the "
                       "variant's program from its start to the frame with this phase.");
    if (!view.recording) {
        // As many to a line as fit.
        const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        for (int i = 0; i < static_cast<int>(explain::WHAT_IF_CHOICES.size()); ++i) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                                ImGui::CalcTextSize(explain::WHAT_IF_CHOICES[i]).x;
            if (i && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width < right_edge) {
                ImGui::SameLine();
            }
            if (ImGui::RadioButton(explain::WHAT_IF_CHOICES[i], choice == i)) {
                view.issued.push_back({explain::Command::what_if, choice == i ? -1 : i});
            }
        }
    }
    if (choice < 0) {
        ImGui::TextColored(QUIET, "Choose one: another timing, the copies without the latches, or one page.");
        return;
    }
    const auto variant = explain::parse_variant(explain::WHAT_IF_CHOICES[choice], timing);
    const uint16_t phase = explain::phase_of_frame(s.frame().period);
    const explain::WhatIf real = explain::what_if(explain::Variant::timing, timing, phase);
    const explain::WhatIf w = explain::what_if(variant->first, variant->second, phase);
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
    // The position table's curve: entry across, x down the page as on screen
    // (left of the screen at the top), the 18 bands' samples on it.
    const std::vector<int> curve = explain::position_curve();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = std::max(avail.x, 100.0f);
    const float h = std::clamp(avail.y * 0.45f, 60.0f, 220.0f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + w, o.y + h), IM_COL32(24, 24, 30, 255));
    const auto at = [&](int entry, int x) {
        return ImVec2(o.x + w * entry / static_cast<float>(curve.size()), o.y + h * (1 - x / 320.0f));
    };
    for (size_t i = 1; i < curve.size(); ++i) {
        draw->AddLine(at(static_cast<int>(i) - 1, curve[i - 1]), at(static_cast<int>(i), curve[i]),
                      IM_COL32(120, 120, 140, 255));
    }
    for (const explain::SineBand& b : v.bands) {
        const bool now = b.band == v.band;
        draw->AddCircleFilled(at(b.entry, b.x), now ? 5.0f : 2.5f,
                              now ? IM_COL32(255, 200, 40, 255) : IM_COL32(93, 173, 226, 255));
    }
    ImGui::Dummy(ImVec2(w, h));
    ImGui::TextColored(QUIET, "entries 0-1023 across, x up; dots: the 18 bands' entries, band %d bright", v.band);

    // The mirror: block j below the centre is band 16 - j.
    ImGui::TextWrapped("The mirror: block j (rows 75 + 4j to 78 + 4j) is a latched copy of band 16 - j; %d of 17 "
                       "copied in this frame%s.",
                       v.mirror_copies, v.mirror_started ? "" : " (not begun)");
    const ImVec2 m = ImGui::GetCursorScreenPos();
    const float mh = std::clamp(ImGui::GetContentRegionAvail().y - 4, 60.0f, 300.0f);
    const float row = mh / 143.0f;
    const float col = std::min(w * 0.2f, 80.0f);
    const float x0 = m.x + 10;
    const float x1 = m.x + std::min(w - col - 10, 3 * col + 10);
    for (const explain::MirrorArrow& a : explain::mirror_arrows()) {
        const bool done = a.block < v.mirror_copies;
        const ImU32 colour = done ? IM_COL32(93, 173, 226, 255) : IM_COL32(70, 70, 80, 255);
        draw->AddRectFilled(ImVec2(x0, m.y + a.band_row * row), ImVec2(x0 + col, m.y + (a.band_row + 4) * row - 1),
                            IM_COL32(110, 110, 120, 255));
        draw->AddRectFilled(ImVec2(x1, m.y + a.block_row * row), ImVec2(x1 + col, m.y + (a.block_row + 4) * row - 1),
                            colour);
        draw->AddLine(ImVec2(x0 + col, m.y + (a.band_row + 2) * row), ImVec2(x1, m.y + (a.block_row + 2) * row),
                      colour);
    }
    ImGui::Dummy(ImVec2(w, mh));
}

} // namespace inspect
