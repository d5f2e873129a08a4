// The panels, one function each, and the layout that places them.
#include "inspect/panels.hpp"

#include "explain/explain.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace inspect {

namespace {

ImU32 colour(uint32_t rgb, int alpha = 255) {
    return IM_COL32(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, alpha);
}

ImVec4 colour4(uint32_t rgb) {
    return ImVec4((rgb >> 16 & 0xFF) / 255.0f, (rgb >> 8 & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f);
}

double microseconds(pc::Ticks ticks) { return static_cast<double>(ticks) / pc::TICKS_PER_US; }

uint32_t mark_colour(uint8_t id) { return run::mark_info(id).colour; }

using explain::describe_mark;

std::string describe_op(const pc::BusOperation& op, pc::Ticks period_start) {
    char text[192];
    const char* kind = run::op_kind_name(run::op_kind(op));
    const double at = microseconds(op.at - period_start);
    switch (op.kind) {
    case pc::BusKind::memory_read:
    case pc::BusKind::memory_write: {
        const uint32_t window = op.address - 0xA0000;
        std::snprintf(text, sizeof text,
                      "%s\noffset 0x%04X (row %u, byte %u)%s\nvalue 0x%02X, planes %c%c%c%c\n%.1f us into the frame, "
                      "line %d, dot %d",
                      kind, window & 0xFFFF, (window & 0x7FFF) / 40, (window & 0x7FFF) % 40,
                      window & 0x8000 ? " of page 0xA800" : " of page 0xA000", op.value, op.planes & 8 ? '3' : '-',
                      op.planes & 4 ? '2' : '-', op.planes & 2 ? '1' : '-', op.planes & 1 ? '0' : '-', at, op.line,
                      op.dot);
        break;
    }
    default:
        std::snprintf(text, sizeof text, "%s\nport 0x%03X, %s 0x%0*X\n%.1f us into the frame, line %d, dot %d", kind,
                      op.address, op.word ? "word" : "byte", op.word ? 4 : 2, op.value, at, op.line, op.dot);
        break;
    }
    return text;
}

void begin(const char* name, ImVec2 pos, ImVec2 size, bool fixed) {
    const ImGuiCond when = fixed ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
    ImGui::SetNextWindowPos(pos, when);
    ImGui::SetNextWindowSize(size, when);
    ImGui::Begin(name, nullptr, fixed ? ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize : 0);
}

const char* FUNCTIONS[] = {"replace", "AND", "OR", "XOR"};

void bits(const char* label, uint8_t value, int width = 8) {
    char text[9] = {};
    for (int i = 0; i < width; ++i) {
        text[i] = (value >> (width - 1 - i) & 1) ? '1' : '0';
    }
    ImGui::Text("%-16s 0x%02X  %s", label, value, text);
}

} // namespace

void screen_panel(const View& view) {
    const pc::Machine& m = view.stepper.machine();
    std::vector<uint32_t> pixels(m.frame_in_progress().pixels.begin(), m.frame_in_progress().pixels.end());
    for (uint32_t& p : pixels) {
        p |= 0xFF000000;
    }
    view.pictures.screen.update(pixels.data());
    // 640 x 400: one screen pixel per dot pair and per scan line.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(view.pictures.screen.id(), ImVec2(640, 400));
    const int line = m.beam_line();
    const int dot = m.beam_dot();
    if (view.controls.paused || view.controls.slow_down > 1) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        if (line < pc::DISPLAYED_LINES) {
            // Rows above the line are this frame's, the rest still the last frame's.
            draw->AddLine(ImVec2(origin.x, origin.y + line), ImVec2(origin.x + 640, origin.y + line),
                          IM_COL32(255, 60, 60, 220));
            if (dot < pc::DISPLAYED_DOTS) {
                draw->AddTriangleFilled(ImVec2(origin.x + dot, origin.y + line),
                                        ImVec2(origin.x + dot - 5, origin.y + line - 8),
                                        ImVec2(origin.x + dot + 5, origin.y + line - 8), IM_COL32(255, 60, 60, 255));
            }
        }
    }
    ImGui::Text("beam: line %d, dot %d%s", line, dot,
                line >= pc::DISPLAYED_LINES ? (line == 412 || line == 413 ? " (vertical retrace)" : " (vertical blank)")
                                            : (dot >= pc::DISPLAYED_DOTS ? " (horizontal blank)" : ""));
}

void memory_panel(const View& view) {
    const pc::Machine& m = view.stepper.machine();
    const uint16_t shown = m.crtc().latched_start_address & 0x8000;
    const uint16_t drawn = shown ^ 0x8000;
    Controls& c = view.controls;
    ImGui::TextUnformatted("View (F1):");
    const char* views[] = {"palette", "plane 0", "plane 1", "plane 2", "plane 3"};
    for (int v = -1; v < 4; ++v) {
        ImGui::SameLine();
        if (ImGui::RadioButton(views[v + 1], c.plane_view == v)) {
            c.plane_view = v;
        }
    }
    std::vector<uint32_t> pixels(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    page_pixels(m, shown, c.plane_view, pixels.data());
    view.pictures.shown.update(pixels.data());
    page_pixels(m, drawn, c.plane_view, pixels.data());
    view.pictures.drawn.update(pixels.data());

    ImGui::BeginGroup();
    ImGui::Text("on screen: page 0x%04X", shown ? 0xA800 : 0xA000);
    ImGui::Image(view.pictures.shown.id(), ImVec2(320, 200));
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::Text("being drawn: page 0x%04X", drawn ? 0xA800 : 0xA000);
    ImGui::Image(view.pictures.drawn.id(), ImVec2(320, 200));
    ImGui::EndGroup();

    // Row 200 of each page, the pattern row the drawers copy from: 9 bytes.
    std::vector<uint32_t> pattern(72 * 2);
    std::vector<uint32_t> row(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    for (int page = 0; page < 2; ++page) {
        page_pixels(m, static_cast<uint16_t>(page * 0x8000 + 200 * 40), c.plane_view, row.data());
        std::copy(row.begin(), row.begin() + 72, pattern.begin() + page * 72);
    }
    view.pictures.pattern.update(pattern.data());
    ImGui::TextUnformatted("off screen, row 200 (pattern bytes 0-8) of page 0xA000, then 0xA800:");
    ImGui::Image(view.pictures.pattern.id(), ImVec2(72 * 8, 2 * 14));
}

void events_panel(const View& view) {
    const run::Stepper& s = view.stepper;
    const run::FrameLog& now = s.frame();
    std::vector<uint32_t> pixels(pc::DOTS_PER_LINE * pc::LINES_PER_FRAME);
    event_pixels(now, s.last_frame(), pc::timing_preset(s.machine().timing()), pixels.data());
    view.pictures.events.update(pixels.data());

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(view.pictures.events.id(), ImVec2(pc::DOTS_PER_LINE, pc::LINES_PER_FRAME));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const int line = s.machine().beam_line();
    const int dot = s.machine().beam_dot();
    draw->AddCircle(ImVec2(origin.x + dot, origin.y + line), 5, IM_COL32(255, 255, 255, 255));
    if (ImGui::IsItemHovered()) {
        const ImVec2 mouse = ImGui::GetMousePos();
        const int at_line = static_cast<int>(mouse.y - origin.y);
        const int at_dot = static_cast<int>(mouse.x - origin.x);
        const pc::TimingPreset cost = pc::timing_preset(s.machine().timing());
        const int span = static_cast<int>(cost.port_access / pc::TICKS_PER_DOT) + 2;
        for (const pc::BusOperation& op : now.ops) {
            if (op.line == at_line && op.dot >= at_dot && op.dot - at_dot <= span) {
                ImGui::SetTooltip("%s", describe_op(op, now.start).c_str());
                break;
            }
        }
    }

    // The marks beside it, on the same scale of lines.
    ImGui::SameLine();
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    constexpr float WIDTH = 130;
    ImGui::InvisibleButton("marks", ImVec2(WIDTH, pc::LINES_PER_FRAME));
    const bool hovered = ImGui::IsItemHovered();
    const float hover_y = ImGui::GetMousePos().y - strip.y;
    draw->AddRectFilled(strip, ImVec2(strip.x + WIDTH, strip.y + pc::LINES_PER_FRAME), IM_COL32(18, 18, 22, 255));
    const pc::Ticks end = now.ops.empty() ? now.start : now.ops.back().at;
    // The frame before, faintly, then this one over it.
    const run::FrameLog& before = s.last_frame();
    const auto draw_marks = [&](const run::FrameLog& log, pc::Ticks log_end, int alpha, bool labels) {
        const auto y_in = [&](pc::Ticks t) {
            return static_cast<float>((pc::RETRACE_FIRST_LINE + (t - log.start) / pc::TICKS_PER_LINE) %
                                      pc::LINES_PER_FRAME) +
                   static_cast<float>((t - log.start) % pc::TICKS_PER_LINE) / pc::TICKS_PER_LINE;
        };
        float last_label = -100;
        for (size_t i = 0; i < log.marks.size(); ++i) {
            const pc::Mark& mark = log.marks[i];
            const pc::Ticks until = i + 1 < log.marks.size() ? log.marks[i + 1].at : log_end;
            const float y0 = y_in(mark.at);
            const float y1 = y0 + static_cast<float>(until - mark.at) / pc::TICKS_PER_LINE;
            const bool band_part = mark.id == adapter::MARK_DRAWER || mark.id == adapter::MARK_BAND_COPY;
            const float bar = mark.id == adapter::MARK_BAND_COPY ? 24 : 0; // drawers and copies side by side
            const auto span = [&](float a, float b) {
                draw->AddRectFilled(ImVec2(strip.x + bar, strip.y + a), ImVec2(strip.x + bar + 22, strip.y + b + 1),
                                    colour(mark_colour(mark.id), alpha));
            };
            if (y1 > pc::LINES_PER_FRAME) { // the wait for retrace runs on past line 448 into line 0
                span(y0, pc::LINES_PER_FRAME);
                span(0, y1 - pc::LINES_PER_FRAME);
            } else {
                span(y0, y1);
            }
            if (!labels) {
                continue;
            }
            if (!band_part && std::abs(y0 - last_label) >= 13) {
                draw->AddText(ImVec2(strip.x + 50, strip.y + y0 - 6), colour(mark_colour(mark.id)),
                              run::mark_name(mark.id));
                last_label = y0;
            }
            if (hovered && hover_y >= y0 && hover_y <= y1 + 1) {
                ImGui::SetTooltip("%s\n%.1f us into the frame, line %d, dot %d\nlasts %.1f us",
                                  describe_mark(mark).c_str(), microseconds(mark.at - log.start), mark.line, mark.dot,
                                  microseconds(until - mark.at));
            }
        }
    };
    draw_marks(before, now.start, 70, false);
    draw_marks(now, end, 255, true);
    ImGui::TextUnformatted("dots across, lines down; the frame period starts at the retrace, line 412");
}

void registers_panel(const View& view) {
    const pc::Machine& m = view.stepper.machine();
    const pc::GraphicsController& gc = m.graphics();
    ImGui::TextUnformatted("Graphics controller");
    ImGui::Text("%-16s %u", "write mode", gc.write_mode);
    ImGui::Text("%-16s %s, rotate %u", "function", FUNCTIONS[gc.function & 3], gc.rotate_count);
    bits("bit mask", gc.bit_mask);
    bits("set/reset", gc.set_reset, 4);
    bits("enable s/r", gc.enable_set_reset, 4);
    ImGui::Text("%-16s %u", "read map", gc.read_map);
    ImGui::Separator();
    ImGui::TextUnformatted("Sequencer");
    bits("map mask", m.sequencer().map_mask, 4);
    ImGui::Separator();
    ImGui::TextUnformatted("Latches");
    for (int p = 0; p < 4; ++p) {
        char label[16];
        std::snprintf(label, sizeof label, "plane %d", p);
        bits(label, m.latch(p));
    }
    ImGui::Separator();
    ImGui::TextUnformatted("CRT controller");
    ImGui::Text("%-16s 0x%04X", "start (set)", m.crtc().start_address);
    ImGui::Text("%-16s 0x%04X", "start (latched)", m.crtc().latched_start_address);
    ImGui::Separator();
    const pc::Dac& dac = m.dac();
    ImGui::Text("DAC: write index %u, next %s", dac.write_index, dac.component == 0 ? "red" : dac.component == 1 ? "green" : "blue");
    const std::array<uint32_t, 16> colours = index_colours(m);
    for (int i = 0; i < 8; ++i) {
        if (i) {
            ImGui::SameLine();
        }
        char id[16];
        std::snprintf(id, sizeof id, "##colour%d", i);
        ImGui::ColorButton(id, colour4(colours[i] & 0xFFFFFF), ImGuiColorEditFlags_NoTooltip, ImVec2(22, 22));
        if (ImGui::IsItemHovered()) {
            const auto& rgb = dac.entries[m.attribute().palette[i] & 0x3F];
            ImGui::SetTooltip("colour %d: DAC %u = %u, %u, %u", i, m.attribute().palette[i], rgb[0], rgb[1], rgb[2]);
        }
    }
    const uint8_t level = dac.entries[m.attribute().palette[0] & 0x3F][0];
    ImGui::Text("indicator (colour 0): level %u, %s", level, level ? "drawing" : "idle");
}

void counters_panel(const View& view) {
    const run::Stepper& s = view.stepper;
    const run::FrameLog& now = s.frame();
    const run::FrameLog& before = s.last_frame();
    if (ImGui::BeginTable("ops", 3, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("kind");
        ImGui::TableSetupColumn("this frame");
        ImGui::TableSetupColumn("last frame");
        ImGui::TableHeadersRow();
        uint64_t total_now = 0;
        uint64_t total_before = 0;
        for (int k = 0; k < run::OP_KINDS; ++k) {
            const auto kind = static_cast<run::OpKind>(k);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::ColorButton("##kind", colour4(run::op_kind_colour(kind)), ImGuiColorEditFlags_NoTooltip, ImVec2(10, 10));
            ImGui::SameLine();
            ImGui::TextUnformatted(run::op_kind_name(kind));
            ImGui::TableNextColumn();
            ImGui::Text("%6" PRIu64, now.by_kind[k]);
            ImGui::TableNextColumn();
            ImGui::Text("%6" PRIu64, before.by_kind[k]);
            total_now += now.by_kind[k];
            total_before += before.by_kind[k];
        }
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("all");
        ImGui::TableNextColumn();
        ImGui::Text("%6" PRIu64, total_now);
        ImGui::TableNextColumn();
        ImGui::Text("%6" PRIu64, total_before);
        ImGui::EndTable();
    }
    const pc::Machine& m = s.machine();
    const double frame_us = microseconds(pc::TICKS_PER_FRAME);
    const double busy_us = microseconds(m.last_frame_counters().busy_ticks);
    char text[96];
    std::snprintf(text, sizeof text, "last frame busy %.0f of %.0f us", busy_us, frame_us);
    ImGui::ProgressBar(static_cast<float>(busy_us / frame_us), ImVec2(-1, 0), text);
    const double into_us = microseconds(m.now() - m.period_start());
    std::snprintf(text, sizeof text, "this frame so far %.0f us", into_us);
    ImGui::ProgressBar(static_cast<float>(into_us / frame_us), ImVec2(-1, 0), text);
}

void controls_panel(const View& view) {
    Controls& c = view.controls;
    if (ImGui::Button(c.paused ? "Run (F5)" : "Pause (F5)")) {
        c.paused = !c.paused;
    }
    ImGui::SameLine();
    if (ImGui::Button("Operation (F6)")) {
        c.step = Step::operation;
    }
    ImGui::SameLine();
    if (ImGui::Button("Mark (F7)")) {
        c.step = Step::mark;
    }
    ImGui::SameLine();
    if (ImGui::Button("Band (F8)")) {
        c.step = Step::band;
    }
    ImGui::SameLine();
    if (ImGui::Button("Frame (F9)")) {
        c.step = Step::frame;
    }
    ImGui::SliderInt("slow motion 1/n", &c.slow_down, 1, 1000, "1/%d", ImGuiSliderFlags_Logarithmic);
    const run::Stepper& s = view.stepper;
    const pc::Machine& m = s.machine();
    ImGui::Text("%s, frame %" PRIu64 ", %.1f us into it", c.paused ? "paused" : "running", s.frame().period,
                microseconds(m.now() - m.period_start()));
    ImGui::Text("%" PRIu64 " bus operations since the start", s.operations());
    if (const pc::Mark* mark = s.last_mark()) {
        ImGui::Text("last mark: %s", describe_mark(*mark).c_str());
    }
    ImGui::TextUnformatted("Space ends the effect; other keys reach it too.");
}

void draw_layout(const View& view, ImVec2 size, bool fixed) {
    const float left = 672;
    const float top = 496;
    const float right = size.x - left;
    begin("Screen", ImVec2(0, 0), ImVec2(left, 464), fixed);
    screen_panel(view);
    ImGui::End();
    begin("Display memory", ImVec2(0, 464), ImVec2(left, size.y - 464), fixed);
    memory_panel(view);
    ImGui::End();
    begin("Events", ImVec2(left, 0), ImVec2(right, top), fixed);
    events_panel(view);
    ImGui::End();
    begin("Registers", ImVec2(left, top), ImVec2(400, size.y - top), fixed);
    registers_panel(view);
    ImGui::End();
    begin("Counters", ImVec2(left + 400, top), ImVec2(right - 400, 300), fixed);
    counters_panel(view);
    ImGui::End();
    begin("Controls", ImVec2(left + 400, top + 300), ImVec2(right - 400, size.y - top - 300), fixed);
    controls_panel(view);
    ImGui::End();
}

} // namespace inspect
