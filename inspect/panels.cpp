// The panels, one function each, and the layout that places them.
#include "inspect/panels.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "explain/pictures.hpp"

namespace inspect {

namespace {

ImU32 colour(uint32_t rgb, int alpha = 255) { return IM_COL32(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, alpha); }

ImVec4 colour4(uint32_t rgb) {
    return ImVec4((rgb >> 16 & 0xFF) / 255.0f, (rgb >> 8 & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f);
}

double microseconds(pc::Ticks ticks) { return static_cast<double>(ticks) / pc::TICKS_PER_US; }

constexpr ImU32 SOURCE_OUTLINE = IM_COL32(80, 220, 255, 255);
constexpr ImU32 DESTINATION_OUTLINE = IM_COL32(255, 220, 40, 255);
constexpr ImU32 BEAM = IM_COL32(255, 60, 60, 230);
const ImVec4 CHANGED(1.0f, 0.85f, 0.2f, 1.0f);
const ImVec4 QUIET(0.6f, 0.6f, 0.65f, 1.0f);

// The panel the tour points at: a bright border.
bool highlighted(const View& view, explain::Panel panel) {
    const int tour = view.controller.tour();
    return tour >= 0 && explain::TOUR[static_cast<size_t>(tour)].panel == panel;
}

void issue(const View& view, explain::Command command, int value = -2) { view.issued.push_back({command, value}); }

// A button for a command, labelled from the command table with its key.
bool command_button(const View& view, explain::Command command, const char* label = nullptr) {
    const explain::CommandInfo& info = explain::command_info(command);
    std::string text = label ? label : info.label;
    const std::string key = explain::desktop_key_text(info);
    if (!key.empty()) {
        text += " (" + key + ")";
    }
    text += "##";
    text += info.id;
    const bool pressed = ImGui::Button(text.c_str());
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", info.description);
    }
    if (pressed) {
        issue(view, command);
    }
    return pressed;
}

// The item just laid out, for the layout's test (View::measured).
void note(const View& view, std::string what, bool whole = false) {
    if (view.measured) {
        const ImDrawList* draw = ImGui::GetWindowDrawList();
        view.measured->push_back({std::move(what), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                  draw->GetClipRectMin(), draw->GetClipRectMax(), whole});
    }
}

void begin(const char* name, const Place& place, bool highlight) {
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_Always);
    if (highlight) {
        ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(255, 200, 40, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 3.0f);
    }
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (highlight) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
}

// An image as large as fits in width x height at the picture's aspect.
ImVec2 fit(float width, float height, float aspect) {
    width = std::max(width, 16.0f);
    height = std::max(height, 16.0f);
    return width / height > aspect ? ImVec2(height * aspect, height) : ImVec2(width, width / aspect);
}

// A rule with a heading under it (Dear ImGui 1.89's SeparatorText, which
// Debian 12's 1.89.2 lacks).
void heading(const char* text) {
    ImGui::Separator();
    ImGui::TextColored(ImVec4(0.7f, 0.8f, 1.0f, 1.0f), "%s", text);
}

} // namespace

// ---- Screen ---------------------------------------------------------------------------------

void screen_panel(const View& view, const Focus& focus) {
    const pc::Machine& m = view.stepper.machine();
    // At 4:3, as a monitor showed mode 0x0D and as the window shows it: each
    // pixel 1.2 times as tall as wide, sharp-scaled at the size it is shown at.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float room_y = avail.y - ImGui::GetTextLineHeightWithSpacing();
    const run::Rect fitted = run::fit_4_3(static_cast<int>(avail.x), static_cast<int>(room_y));
    const ImVec2 size(static_cast<float>(std::max(fitted.w, 4)), static_cast<float>(std::max(fitted.h, 3)));
    if (!view.screen_by_host) {
        view.pictures.screen.update(m.frame_in_progress(), static_cast<int>(size.x), static_cast<int>(size.y));
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (view.screen_by_host) {
        ImGui::Dummy(size);
    } else {
        ImGui::Image(view.pictures.screen.id(), size);
    }
    if (!view.recording && ImGui::IsItemClicked()) {
        // A pixel of the page on screen: where it came from.
        const ImVec2 at = ImGui::GetIO().MousePos;
        const int x = std::clamp(static_cast<int>((at.x - origin.x) / size.x * pc::FRAME_WIDTH), 0,
                                 pc::FRAME_WIDTH - 1);
        const int y = std::clamp(static_cast<int>((at.y - origin.y) / size.y * pc::FRAME_HEIGHT), 0,
                                 pc::FRAME_HEIGHT - 1);
        issue(view, explain::Command::select_pixel, explain::pixel_value({false, x, y}));
    }
    if (const auto& picked = view.controller.picked_pixel(); picked && !picked->drawn_page) {
        const float px = size.x / pc::FRAME_WIDTH;
        const float py = size.y / pc::FRAME_HEIGHT;
        const ImVec2 at(origin.x + picked->x * px, origin.y + picked->y * py);
        ImGui::GetWindowDrawList()->AddRect(ImVec2(at.x - 3, at.y - 3), ImVec2(at.x + px + 3, at.y + py + 3),
                                            IM_COL32(255, 120, 255, 255), 0, 0, 2.0f);
    }
    view.pictures.screen_pos = origin;
    view.pictures.screen_size = size;
    const int line = m.beam_line();
    const int dot = m.beam_dot();
    const float sx = size.x / pc::DISPLAYED_DOTS;
    const float sy = size.y / pc::DISPLAYED_LINES;
    if (view.controller.paused() || view.controller.slow_down() > 1) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        if (line < pc::DISPLAYED_LINES) {
            // Rows above the line are this frame's, the rest still the last frame's.
            const float y = origin.y + line * sy;
            draw->AddLine(ImVec2(origin.x, y), ImVec2(origin.x + size.x, y), BEAM);
            if (dot < pc::DISPLAYED_DOTS) {
                const float x = origin.x + dot * sx;
                draw->AddTriangleFilled(ImVec2(x, y), ImVec2(x - 5, y - 8), ImVec2(x + 5, y - 8), BEAM);
            }
        }
    }
    ImGui::TextUnformatted(focus.texts.beam.c_str());
}

// ---- Display memory -----------------------------------------------------------------------

namespace {

struct PageView {
    ImVec2 origin;
    ImVec2 size;
    uint16_t base; // vga::PAGE_0_OFFSET or vga::PAGE_1_OFFSET
};

// The page a window offset lies in, by its offset: page 1 is the window's upper
// half, so bit 15 tells.
uint16_t page_base(uint16_t offset) { return offset & vga::PAGE_1_OFFSET ? vga::PAGE_1_OFFSET : vga::PAGE_0_OFFSET; }
uint16_t page_segment(uint16_t base) { return base == vga::PAGE_1_OFFSET ? vga::PAGE_1 : vga::PAGE_0; }

// A byte's rectangle on a page view, if the view shows it.
std::optional<std::pair<ImVec2, ImVec2>> byte_rect(const PageView& v, const explain::PageView& c, uint16_t offset) {
    if (page_base(offset) != v.base) {
        return std::nullopt;
    }
    const int row = (offset - v.base) / ROW_BYTES;
    const int byte = (offset - v.base) % ROW_BYTES;
    if (row >= pc::FRAME_HEIGHT) {
        return std::nullopt;
    }
    const auto scale = static_cast<float>(v.size.x / c.width);
    const auto x = static_cast<float>(v.origin.x + (byte * 8 - c.x) * scale);
    const auto y = static_cast<float>(v.origin.y + (row - c.y) * scale);
    if (x + 8 * scale < v.origin.x || y + scale < v.origin.y || x > v.origin.x + v.size.x ||
        y > v.origin.y + v.size.y) {
        return std::nullopt;
    }
    return std::pair{
        ImVec2(std::max(x, v.origin.x), std::max(y, v.origin.y)),
        ImVec2(std::min(x + 8 * scale, v.origin.x + v.size.x), std::min(y + scale, v.origin.y + v.size.y))};
}

void outline(ImDrawList* draw, const PageView& v, const explain::PageView& c, const std::optional<explain::PageByte>& b,
             ImU32 colour_of) {
    if (!b) {
        return;
    }
    if (const auto r = byte_rect(v, c, b->offset)) {
        draw->AddRect(ImVec2(r->first.x - 2, r->first.y - 2), ImVec2(r->second.x + 2, r->second.y + 2), colour_of, 0, 0,
                      2.0f);
    }
}

} // namespace

void memory_panel(const View& view, const Focus& focus) {
    const pc::Machine& m = view.stepper.machine();
    const uint16_t shown = page_base(m.crtc().latched_start_address);
    const uint16_t drawn = shown == vga::PAGE_1_OFFSET ? vga::PAGE_0_OFFSET : vga::PAGE_1_OFFSET;
    const explain::Controller& controller = view.controller;
    const explain::PageView& c = controller.page_view();
    const int plane = controller.plane();
    if (!view.recording) {
        const explain::CommandInfo& plane_command = explain::command_info(explain::Command::plane_view);
        ImGui::Text("View (%s):", explain::desktop_key_text(plane_command).c_str());
        const char* views[] = {"palette", "plane 0", "plane 1", "plane 2", "plane 3"};
        for (int v = -1; v < 4; ++v) {
            ImGui::SameLine();
            if (ImGui::RadioButton(views[v + 1], plane == v)) {
                issue(view, explain::Command::plane_view, v);
            }
        }
        ImGui::SameLine();
        if (ImGui::SmallButton(explain::command_info(explain::Command::pages_whole).label)) {
            issue(view, explain::Command::pages_whole);
        }
    }
    std::vector<uint32_t> pixels(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    page_pixels(m, shown, plane, pixels.data());
    view.pictures.shown.update(pixels.data());
    page_pixels(m, drawn, plane, pixels.data());
    view.pictures.drawn.update(pixels.data());

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 size = fit((avail.x - spacing) / 2, avail.y - 4 * line - 30, 320.0f / 200.0f);
    const auto uv0 = ImVec2(static_cast<float>(c.x / pc::FRAME_WIDTH), static_cast<float>(c.y / pc::FRAME_HEIGHT));
    const auto uv1 = ImVec2(static_cast<float>((c.x + c.width) / pc::FRAME_WIDTH),
                            static_cast<float>((c.y + c.height()) / pc::FRAME_HEIGHT));

    PageView views[2];
    const auto page = [&](int i, const char* label, uint16_t base, const Picture& picture) {
        ImGui::BeginGroup();
        ImGui::TextUnformatted(label);
        views[i] = {ImGui::GetCursorScreenPos(), size, base};
        ImGui::Image(picture.id(), size, uv0, uv1);
        if (!view.recording && ImGui::IsItemHovered()) {
            const ImGuiIO& io = ImGui::GetIO();
            const ImVec2 at((io.MousePos.x - views[i].origin.x) / size.x, (io.MousePos.y - views[i].origin.y) / size.y);
            const ImVec2 drag = ImGui::IsMouseDragging(ImGuiMouseButton_Left) ? io.MouseDelta : ImVec2(0, 0);
            const int px = static_cast<int>(c.x + at.x * c.width);
            const int py = static_cast<int>(c.y + at.y * c.height());
            view.controller.zoom_pages(at.x, at.y, io.MouseWheel, drag.x / size.x, drag.y / size.y);
            if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < 16 && px >= 0 && px < pc::FRAME_WIDTH && py >= 0 &&
                py < pc::FRAME_HEIGHT) {
                issue(view, explain::Command::select_pixel, explain::pixel_value({base != shown, px, py}));
            }
            if (px >= 0 && px < pc::FRAME_WIDTH && py >= 0 && py < pc::FRAME_HEIGHT) {
                const uint16_t offset = static_cast<uint16_t>(base + py * ROW_BYTES + px / 8);
                ImGui::SetTooltip("page 0x%04X row %d byte %d, pixel %d\nplanes 0-3: %02X %02X %02X %02X",
                                  page_segment(base), py, px / 8, px, m.plane_byte(0, offset), m.plane_byte(1, offset),
                                  m.plane_byte(2, offset), m.plane_byte(3, offset));
            }
        }
        ImGui::EndGroup();
    };
    page(0, focus.texts.shown_page.c_str(), shown, view.pictures.shown);
    ImGui::SameLine();
    page(1, focus.texts.drawn_page.c_str(), drawn, view.pictures.drawn);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Bytes written lately, brighter the newer.
    for (const explain::RecentWrite& w : focus.last.writes) {
        const int alpha = static_cast<int>(150.0 * (1.0 - static_cast<double>(w.age) / controller.fade()));
        for (const PageView& v : views) {
            if (const auto r = byte_rect(v, c, w.offset)) {
                draw->AddRectFilled(r->first, r->second, IM_COL32(255, 255, 255, std::max(alpha, 20)));
            }
        }
    }
    // The operation in focus: a copy's two ends, a write's byte.
    const std::optional<explain::Details>& d = focus.hovered ? focus.hovered : focus.last.operation;
    if (d) {
        for (const PageView& v : views) {
            outline(draw, v, c, d->source, SOURCE_OUTLINE);
            outline(draw, v, c, d->destination, DESTINATION_OUTLINE);
        }
    }
    // A picked pixel's chain: each copy from the byte it read to the byte it wrote.
    if (const auto chain = controller.chain(view.stepper)) {
        const explain::ChainLink* write = nullptr;
        for (const explain::ChainLink& link : chain->links) {
            for (const PageView& v : views) {
                const auto r = byte_rect(v, c, link.place.offset);
                if (!r) {
                    continue;
                }
                draw->AddRect(r->first, r->second, IM_COL32(255, 120, 255, 255), 0, 0, 1.5f);
                if (write && link.step == explain::ChainStep::copy_read) {
                    if (const auto to = byte_rect(v, c, write->place.offset)) {
                        draw->AddLine(ImVec2((r->first.x + r->second.x) / 2, (r->first.y + r->second.y) / 2),
                                      ImVec2((to->first.x + to->second.x) / 2, (to->first.y + to->second.y) / 2),
                                      IM_COL32(255, 120, 255, 200), 1.5f);
                    }
                }
            }
            write = link.step == explain::ChainStep::copy_write ? &link : nullptr;
        }
    }
    // The beam scans the page on screen: its row there.
    const int beam = m.beam_line();
    if (beam < pc::DISPLAYED_LINES) {
        const PageView& v = views[0];
        const auto scale = static_cast<float>(v.size.x / c.width);
        const auto y = static_cast<float>(v.origin.y + (beam / 2.0 - c.y) * scale);
        if (y >= v.origin.y && y <= v.origin.y + v.size.y) {
            draw->AddLine(ImVec2(v.origin.x, y), ImVec2(v.origin.x + v.size.x, y), BEAM, 1.5f);
        }
    }

    // Row 200 of each page, the pattern row the drawers copy from: 9 bytes.
    std::vector<uint32_t> pattern(72 * 2);
    std::vector<uint32_t> row(pc::FRAME_WIDTH);
    const uint16_t bases[] = {vga::PAGE_0_OFFSET, vga::PAGE_1_OFFSET};
    for (int p = 0; p < 2; ++p) {
        page_pixels(m, static_cast<uint16_t>(bases[p] + 200 * ROW_BYTES), plane, row.data(), 1);
        std::copy(row.begin(), row.begin() + 72, pattern.begin() + p * 72);
    }
    view.pictures.pattern.update(pattern.data());
    ImGui::Text("off screen, row 200 (pattern bytes 0-8) of page 0x%04X, then 0x%04X:", vga::PAGE_0, vga::PAGE_1);
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    const float cell = std::min(8.0f, (avail.x - 8) / 72);
    ImGui::Image(view.pictures.pattern.id(), ImVec2(72 * cell, 2 * 14));
    if (d) {
        const std::pair<const std::optional<explain::PageByte>*, ImU32> ends[] = {
            {&d->source, SOURCE_OUTLINE}, {&d->destination, DESTINATION_OUTLINE}};
        for (const auto& [b, outline_colour] : ends) {
            if (*b && (*b)->row == 200 && (*b)->byte < 9) {
                const float x = strip.x + (*b)->byte * 8 * cell;
                const float y = strip.y + ((*b)->segment == vga::PAGE_1 ? 14 : 0);
                draw->AddRect(ImVec2(x - 1, y - 1), ImVec2(x + 8 * cell + 1, y + 15), outline_colour, 0, 0, 2.0f);
            }
        }
    }
    ImGui::TextColored(QUIET, "outlined: the copy's source (blue) and destination (yellow); bright: written lately");
}

// ---- Events --------------------------------------------------------------------------------

void events_panel(const View& view, Focus& focus) {
    const run::Stepper& s = view.stepper;
    explain::Controller& controller = view.controller;
    const explain::PlotView& c = controller.plot_view();
    const run::FrameLog& log = controller.plotted(s);
    const explain::KindFilter& shown = controller.filter();

    if (!view.recording) {
        ImGui::TextUnformatted("Frame:");
        ImGui::SameLine();
        if (ImGui::RadioButton("this one so far", !controller.previous_frame())) {
            issue(view, explain::Command::previous_frame, 0);
        }
        ImGui::SameLine();
        if (ImGui::RadioButton("the previous one", controller.previous_frame())) {
            issue(view, explain::Command::previous_frame, 1);
        }
        for (const explain::Command command : {explain::Command::zoom_whole, explain::Command::zoom_busy}) {
            ImGui::SameLine();
            if (ImGui::SmallButton(explain::command_info(command).label)) {
                issue(view, command);
            }
        }
        ImGui::SameLine();
        ImGui::TextColored(QUIET, "wheel: zoom, Ctrl+wheel: across, drag: pan");
    }
    // The kinds, each with its count in the frame shown and whether it is plotted,
    // as many to a line as fit.
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (int k = 0; k < run::OP_KINDS; ++k) {
        const run::OpKindInfo& info = run::OP_KIND_TABLE[k];
        char label[80];
        std::snprintf(label, sizeof label, "%s %" PRIu64 "%s##kind%d", info.name, log.by_kind[k],
                      view.recording && !shown[k] ? " (hidden)" : "", k);
        const float width = ImGui::CalcTextSize(label, nullptr, true).x + (view.recording ? 0 : 32);
        if (k > 0 && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x * 2 + width < right_edge) {
            ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x * 2);
        }
        ImGui::PushStyleColor(ImGuiCol_CheckMark, colour4(info.colour));
        ImGui::PushStyleColor(ImGuiCol_Text, shown[k] ? colour4(info.colour) : QUIET);
        if (view.recording) {
            ImGui::TextUnformatted(label, std::strstr(label, "##"));
        } else {
            bool on = shown[k];
            if (ImGui::Checkbox(label, &on)) {
                issue(view, explain::Command::filter, k);
            }
        }
        ImGui::PopStyleColor(2);
    }

    // The picture is the part of the period the view shows, kept from the last
    // one: only the rows drawn again since go into the texture.
    update_plot(s, controller, view.pictures.events);

    constexpr float STRIP = 130;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x - STRIP - 8, 64.0f),
                      std::max(avail.y - ImGui::GetTextLineHeightWithSpacing() - 4, 64.0f));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(view.pictures.events.id(), size);
    const bool plot_hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const auto to_screen = [&](double dot, double row) {
        return ImVec2(origin.x + static_cast<float>((dot - c.left) / c.dots) * size.x,
                      origin.y + static_cast<float>((row - c.top) / c.lines) * size.y);
    };
    draw->PushClipRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), true);
    if (!controller.previous_frame()) {
        const ImVec2 beam = to_screen(s.machine().beam_dot() + 0.5, explain::plot_row(s.machine().beam_line()) + 0.5);
        draw->AddCircle(beam, 5, IM_COL32(255, 255, 255, 255));
    }
    // The picked line's operations stand out.
    if (const auto& picked = controller.picked_line()) {
        const run::FrameLog& log = controller.plotted(s);
        for (const pc::BusOperation& op : log.ops) {
            if (explain::source_line(op) == *picked) {
                const ImVec2 at = to_screen(op.dot + 0.5, explain::plot_row(op.line) + 0.5);
                draw->AddRect(ImVec2(at.x - 2, at.y - 2), ImVec2(at.x + 2, at.y + 2), IM_COL32(255, 120, 255, 255));
            }
        }
    }
    // Line 0, where the picture starts.
    const ImVec2 line0 = to_screen(c.left, explain::plot_row(0));
    draw->AddLine(line0, ImVec2(line0.x + size.x, line0.y), IM_COL32(120, 120, 140, 160));
    draw->PopClipRect();

    if (plot_hovered) {
        const ImGuiIO& io = ImGui::GetIO();
        const ImVec2 at((io.MousePos.x - origin.x) / size.x, (io.MousePos.y - origin.y) / size.y);
        const int row = static_cast<int>(c.top + at.y * c.lines);
        const int dot = static_cast<int>(c.left + at.x * c.dots);
        if (const auto under = controller.op_under(s, row, dot)) {
            focus.hovered = explain::details(*under->log, under->index);
            focus.hovered_at = *under;
            const explain::Details& d = *focus.hovered;
            ImGui::SetTooltip("%s (operation %zu of frame %" PRIu64 ")\n%s\n%s\nissued by %s", d.title.c_str(),
                              d.event.index + 1, under->log->period, d.line.c_str(), d.where.c_str(),
                              d.issued_by.empty() ? "no line of the effect" : d.issued_by.c_str());
        }
        if (!view.recording) {
            const ImVec2 drag = ImGui::IsMouseDragging(ImGuiMouseButton_Left) ? io.MouseDelta : ImVec2(0, 0);
            controller.zoom_plot(at.x, at.y, io.MouseWheel, drag.x / size.x, drag.y / size.y, io.KeyCtrl);
        }
    }

    // The marks beside it, on the same scale of rows.
    ImGui::SameLine();
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("marks", ImVec2(STRIP, size.y));
    const bool hovered = ImGui::IsItemHovered();
    const float hover_y = ImGui::GetMousePos().y - strip.y;
    draw->AddRectFilled(strip, ImVec2(strip.x + STRIP, strip.y + size.y), IM_COL32(18, 18, 22, 255));
    draw->PushClipRect(strip, ImVec2(strip.x + STRIP, strip.y + size.y), true);
    const auto per_row = static_cast<float>(size.y / c.lines);
    const auto y_of = [&](pc::Ticks into) {
        return static_cast<float>(static_cast<double>(into) / pc::TICKS_PER_LINE - c.top) * per_row;
    };
    const auto draw_marks = [&](const run::FrameLog& marks_log, pc::Ticks log_end, int alpha, bool labels) {
        float last_label = -100;
        for (size_t i = 0; i < marks_log.marks.size(); ++i) {
            const pc::Mark& mark = marks_log.marks[i];
            const pc::Ticks until = i + 1 < marks_log.marks.size() ? marks_log.marks[i + 1].at : log_end;
            const float y0 = y_of(mark.at - marks_log.start);
            const float y1 = std::max(y_of(until - marks_log.start), y0 + 1);
            const bool band_part = mark.id == marks::MARK_DRAWER || mark.id == marks::MARK_BAND_COPY;
            const float bar = mark.id == marks::MARK_BAND_COPY ? 24 : 0; // drawers and copies side by side
            draw->AddRectFilled(ImVec2(strip.x + bar, strip.y + y0), ImVec2(strip.x + bar + 22, strip.y + y1),
                                colour(run::mark_info(mark.id).colour, alpha));
            if (!labels) {
                continue;
            }
            if (!band_part && std::abs(y0 - last_label) >= 13) {
                draw->AddText(ImVec2(strip.x + 50, strip.y + y0 - 6), colour(run::mark_info(mark.id).colour),
                              run::mark_name(mark.id));
                last_label = y0;
            }
            if (hovered && hover_y >= y0 && hover_y <= y1 + 1) {
                ImGui::SetTooltip("%s\n%.1f us into the frame, line %d, dot %d\nlasts %.1f us",
                                  explain::describe_mark(mark).c_str(), microseconds(mark.at - marks_log.start),
                                  mark.line, mark.dot, microseconds(until - mark.at));
            }
        }
    };
    const pc::Ticks end = log.ops.empty() ? log.start : log.ops.back().at;
    if (!controller.previous_frame()) {
        draw_marks(s.last_frame(), s.last_frame().start + pc::TICKS_PER_FRAME, 70, false);
    }
    draw_marks(log, end, 255, true);
    draw->PopClipRect();
    ImGui::TextColored(QUIET, "dots across, lines down from the retrace (line 412); line 0 marked; rows %.0f-%.0f",
                       c.top, c.top + c.lines);
}

// ---- Registers -------------------------------------------------------------------------------

void registers_panel(const View& view, const Focus& focus) {
    const pc::Machine& m = view.stepper.machine();
    const char* block = "";
    for (const explain::RegisterLine& r : focus.texts.registers) {
        if (std::string_view(block) != r.block) {
            if (*block) {
                ImGui::Separator();
            }
            block = r.block;
            ImGui::TextUnformatted(block);
        }
        if (r.changed) {
            ImGui::TextColored(CHANGED, "%-16s %s", r.name, r.value.c_str());
        } else {
            ImGui::Text("%-16s %s", r.name, r.value.c_str());
        }
        note(view, std::string(r.block) + " " + r.name);
    }
    ImGui::Separator();
    const pc::Dac& dac = m.dac();
    ImGui::TextColored(CHANGED, "changed at the last step");
    ImGui::TextUnformatted("Colours 0-7 as the DAC shows them now");
    const std::array<uint32_t, 16> colours = m.index_colours();
    for (int i = 0; i < 8; ++i) {
        if (i) {
            ImGui::SameLine();
        }
        char id[16];
        std::snprintf(id, sizeof id, "##colour%d", i);
        ImGui::ColorButton(id, colour4(colours[i]), ImGuiColorEditFlags_NoTooltip, ImVec2(22, 22));
        note(view, "swatch " + std::to_string(i));
        if (ImGui::IsItemHovered()) {
            const uint8_t entry = m.dac_entry(i);
            const auto& rgb = dac.entries[entry];
            ImGui::SetTooltip("colour %d: DAC %u = %u, %u, %u", i, entry, rgb[0], rgb[1], rgb[2]);
        }
    }
    ImGui::TextUnformatted(focus.texts.indicator.c_str());
}

// ---- Cost -------------------------------------------------------------------------------------

namespace {

void cost_rows(const View& view, const char* id, const std::vector<explain::CostLine>& now,
               const std::vector<explain::CostLine>& last) {
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        return;
    }
    ImGui::TableSetupColumn("");
    ImGui::TableSetupColumn("so far");
    ImGui::TableSetupColumn("last frame");
    ImGui::TableSetupColumn("us");
    ImGui::TableSetupColumn("lines");
    ImGui::TableSetupColumn("share");
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < std::max(now.size(), last.size()); ++i) {
        const explain::CostLine& r = i < last.size() ? last[i] : now[i];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(colour4(r.colour), "%s", r.name.c_str());
        ImGui::TableNextColumn();
        ImGui::Text("%6" PRIu64, i < now.size() ? now[i].operations : 0);
        ImGui::TableNextColumn();
        ImGui::Text("%6" PRIu64, i < last.size() ? last[i].operations : 0);
        for (const std::string* cell : {&r.us, &r.lines, &r.share}) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(i < last.size() ? cell->c_str() : "");
        }
        note(view, std::string(id) + " " + r.name + ": its last column");
    }
    ImGui::EndTable();
}

} // namespace

void cost_panel(const View& view, const Focus& focus) {
    const explain::CostTexts& now = focus.texts.cost_now;
    const explain::CostTexts& last = focus.texts.cost_last;
    ImGui::Text("operations of %s so far and of %s", now.title.c_str(), last.title.c_str());
    cost_rows(view, "by mark", now.by_mark, last.by_mark);
    if (!view.recording && ImGui::CollapsingHeader("by band (a drawer and its row copy)")) {
        cost_rows(view, "by band", now.by_band, last.by_band);
    }

    // The arithmetic of the last frame's band, as it is computed.
    heading(last.arithmetic_title.c_str());
    for (const explain::ArithmeticLine& line : last.arithmetic) {
        if (line.quiet) {
            ImGui::PushStyleColor(ImGuiCol_Text, QUIET);
        }
        ImGui::TextWrapped("%s", line.text.c_str());
        if (line.quiet) {
            ImGui::PopStyleColor();
        }
    }

    heading("the same operations at every timing");
    if (ImGui::BeginTable("presets", 4, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("timing");
        ImGui::TableSetupColumn("busy us");
        ImGui::TableSetupColumn("lines");
        ImGui::TableSetupColumn("grey band");
        ImGui::TableHeadersRow();
        for (const explain::PresetLine& p : last.presets) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            if (p.running) {
                ImGui::TextColored(CHANGED, "%s", p.timing.c_str());
            } else {
                ImGui::TextUnformatted(p.timing.c_str());
            }
            for (const std::string* cell : {&p.busy, &p.lines, &p.band}) {
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(cell->c_str());
            }
            note(view, "timing " + p.timing + ": its last column");
        }
        ImGui::EndTable();
    }
}

// ---- Controls -----------------------------------------------------------------------------------

void controls_panel(const View& view, const Focus& focus) {
    const explain::Controller& c = view.controller;
    if (!view.recording) {
        command_button(view, explain::Command::run_pause, c.paused() ? "Run" : "Pause");
        // Held down, a step button steps again and again, as its key does; as
        // many to a line as fit.
        ImGui::PushButtonRepeat(true);
        const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        for (const explain::Command command :
             {explain::Command::step_operation, explain::Command::step_mark, explain::Command::step_band,
              explain::Command::step_frame, explain::Command::tour_next}) {
            const char* label = command == explain::Command::tour_next && c.tour() >= 0 ? "Next stop" : nullptr;
            const explain::CommandInfo& info = explain::command_info(command);
            const std::string text = std::string(label ? label : info.label) + " (" + explain::desktop_key_text(info) +
                                     ")";
            const float width = ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
            if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width < right_edge) {
                ImGui::SameLine();
            }
            command_button(view, command, label);
        }
        ImGui::PopButtonRepeat();
        if (c.tour() >= 0) {
            ImGui::SameLine();
            command_button(view, explain::Command::tour_off);
        }
        // Each slider as wide as leaves room for its label, side by side where both fit.
        const ImGuiStyle& style = ImGui::GetStyle();
        const auto slider_width = [&](const char* label) {
            return std::clamp(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(label).x -
                                  style.ItemInnerSpacing.x,
                              40.0f, 160.0f);
        };
        int slow_down = c.slow_down();
        ImGui::SetNextItemWidth(slider_width("slow motion 1/n"));
        if (ImGui::SliderInt("slow motion 1/n", &slow_down, 1, 1000, "1/%d", ImGuiSliderFlags_Logarithmic)) {
            issue(view, explain::Command::slow_motion, slow_down);
        }
        const float fade_w = 160 + style.ItemInnerSpacing.x + ImGui::CalcTextSize("fade (operations)").x;
        if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + fade_w < right_edge) {
            ImGui::SameLine();
        }
        int fade = static_cast<int>(c.fade());
        ImGui::SetNextItemWidth(slider_width("fade (operations)"));
        if (ImGui::SliderInt("fade (operations)", &fade, 1, 20000, "%d", ImGuiSliderFlags_Logarithmic)) {
            issue(view, explain::Command::fade, fade);
        }
        note(view, "fade slider");
        command_button(view, explain::Command::export_csv);
        ImGui::SameLine();
        command_button(view, explain::Command::export_json);
        ImGui::SameLine();
        ImGui::TextColored(QUIET, "this frame and the last");
        if (!focus.texts.message.empty()) {
            ImGui::TextWrapped("%s", focus.texts.message.c_str());
        }
    }
    const explain::Texts& t = focus.texts;
    ImGui::TextWrapped("%s", t.status.c_str());
    if (view.recording) {
        ImGui::TextWrapped("moment: %s", t.link.c_str());
    } else {
        // The link in a field of its own, to be selected as well as copied.
        command_button(view, explain::Command::copy_link);
        ImGui::SameLine();
        std::string link = t.link;
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##moment", link.data(), link.size() + 1, ImGuiInputTextFlags_ReadOnly);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, CHANGED);
    ImGui::TextWrapped("%s", t.last.c_str());
    ImGui::PopStyleColor();
    for (const std::string* line : {&t.last_where, &t.last_latches, &t.last_mark}) {
        if (!line->empty()) {
            ImGui::TextWrapped("%s", line->c_str());
        }
    }
    // Panels of lines only, as the model made them.
    for (const explain::PanelText& panel : t.extra) {
        heading(panel.title.c_str());
        for (const std::string& line : panel.lines) {
            ImGui::TextWrapped("%s", line.c_str());
        }
    }
    if (!view.recording) {
        ImGui::TextColored(QUIET, "Space ends the effect; other keys reach it too. Alt+Enter: full screen, F12: "
                                  "screenshot.");
    }
}

// ---- Layout ---------------------------------------------------------------------------------------

Layout layout_for(ImVec2 size) {
    const float w = std::max(size.x, 320.0f);
    const float h = std::max(size.y, 240.0f);
    Layout l;
    if (w < 900) {
        // Narrow: one column, each panel a share of the height.
        const float shares[] = {0.14f, 0.12f, 0.16f, 0.14f, 0.14f, 0.12f, 0.18f};
        Place* order[] = {&l.screen, &l.controls, &l.events, &l.memory, &l.cost, &l.registers, &l.source};
        float y = 0;
        for (int i = 0; i < 7; ++i) {
            *order[i] = {ImVec2(0, y), ImVec2(w, h * shares[i])};
            y += h * shares[i];
        }
        return l;
    }
    // The screen and display memory on the left, the plot over the registers,
    // the cost table and the controls on the right.
    const float left = std::floor(std::clamp(w * 0.4f, 340.0f, 700.0f));
    const float right = w - left;
    const float screen_h = std::floor(std::min(h * 0.5f, (left - 16) * 3.0f / 4.0f + 64));
    l.screen = {ImVec2(0, 0), ImVec2(left, screen_h)};
    l.memory = {ImVec2(0, screen_h), ImVec2(left, h - screen_h)};
    const float events_h = std::floor(h * 0.4f);
    // The plot and, beside it, what made what: the source, the list, a chain, a data path.
    const float events_w = std::floor(right * 0.55f);
    l.events = {ImVec2(left, 0), ImVec2(events_w, events_h)};
    l.source = {ImVec2(left + events_w, 0), ImVec2(right - events_w, events_h)};
    // Widths the panels' lines take in ImGui's default font (13 px, 7 px a
    // character): the longest register line with its value and the eight
    // swatches; the cost tables' six columns.
    constexpr float REGISTERS_MIN = 300;
    constexpr float COST_MIN = 420;
    if (right * 0.25f >= REGISTERS_MIN) {
        const float registers_w = std::floor(right * 0.25f);
        const float cost_w = std::floor(right * 0.44f);
        l.registers = {ImVec2(left, events_h), ImVec2(registers_w, h - events_h)};
        l.cost = {ImVec2(left + registers_w, events_h), ImVec2(cost_w, h - events_h)};
        l.controls = {ImVec2(left + registers_w + cost_w, events_h),
                      ImVec2(right - registers_w - cost_w, h - events_h)};
        return l;
    }
    // Narrower: the registers under display memory in the left column, the cost
    // and the controls under the plot, so that no value loses its characters.
    const float memory_h = std::floor((h - screen_h) * 0.6f);
    l.memory = {ImVec2(0, screen_h), ImVec2(left, memory_h)};
    l.registers = {ImVec2(0, screen_h + memory_h), ImVec2(left, h - screen_h - memory_h)};
    const float cost_w = std::floor(std::max(right * 0.55f, std::min(COST_MIN, right - 200)));
    l.cost = {ImVec2(left, events_h), ImVec2(cost_w, h - events_h)};
    l.controls = {ImVec2(left + cost_w, events_h), ImVec2(right - cost_w, h - events_h)};
    return l;
}

namespace {

// The tour's window: its stop's title and text, laid out whole. Its height is
// what the text takes at the width it is given, taken from the foot of the
// left column: from the registers where they stand there, unless the stop
// points at them, else from display memory.
void place_tour(Layout& l, const explain::TourTexts& tour) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool registers_below = l.registers.pos.x == l.memory.pos.x && tour.panel != explain::Panel::registers;
    Place& from = registers_below ? l.registers : l.memory;
    const float width = from.size.x;
    const float wrap = width - 2 * style.WindowPadding.x;
    const float text_h = ImGui::CalcTextSize(tour.text.c_str(), nullptr, false, wrap).y;
    const float h = std::ceil(ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + ImGui::GetTextLineHeight() +
                              style.ItemSpacing.y + text_h + 2);
    if (registers_below) {
        // Under the registers, which keep what is left above it.
        l.tour = {ImVec2(from.pos.x, from.pos.y + from.size.y - h), ImVec2(width, h)};
        from.size.y -= h;
        if (from.size.y < 2 * ImGui::GetFrameHeight()) {
            // Too little left: display memory gives up the rest.
            const float more = 2 * ImGui::GetFrameHeight() - from.size.y;
            l.memory.size.y -= more;
            from.pos.y -= more;
            from.size.y += more;
        }
        return;
    }
    l.tour = {ImVec2(from.pos.x, from.pos.y + from.size.y - h), ImVec2(width, h)};
    from.size.y -= h;
    if (&from == &l.memory && l.registers.pos.x == l.memory.pos.x) {
        // The registers below display memory move up under it; the tour goes under them.
        l.registers.pos.y -= h;
        l.tour.pos.y += l.registers.size.y;
    }
}

void tour_panel(const View& view, const explain::TourTexts& tour) {
    ImGui::TextColored(CHANGED, "%s", tour.title.c_str());
    note(view, "tour title", true);
    ImGui::TextWrapped("%s", tour.text.c_str());
    note(view, "tour text", true);
}

} // namespace

void draw_layout(const View& view, ImVec2 size) {
    Layout l = layout_for(size);
    Focus focus;
    focus.last = view.controller.last_step(view.stepper);
    focus.texts = explain::texts(view.stepper, view.controller, focus.last);
    if (view.texts) {
        *view.texts = focus.texts;
    }
    if (focus.texts.tour) {
        place_tour(l, *focus.texts.tour);
        begin("Tour", l.tour, false);
        tour_panel(view, *focus.texts.tour);
        ImGui::End();
    }
    // The plot first: what the pointer is over there is outlined in display memory.
    begin("Events", l.events, highlighted(view, explain::Panel::events));
    events_panel(view, focus);
    ImGui::End();
    begin("Screen", l.screen, highlighted(view, explain::Panel::screen));
    screen_panel(view, focus);
    ImGui::End();
    begin("Display memory", l.memory, highlighted(view, explain::Panel::memory));
    memory_panel(view, focus);
    ImGui::End();
    begin("Registers", l.registers, highlighted(view, explain::Panel::registers));
    registers_panel(view, focus);
    ImGui::End();
    // The cost table shares its window with the two panels that answer what it
    // raises: what if the frame were made another way, and where the sine puts a band.
    begin("Cost", l.cost, highlighted(view, explain::Panel::cost));
    if (ImGui::BeginTabBar("cost tabs")) {
        const int chosen = view.controller.what_if();
        if (ImGui::BeginTabItem("Cost")) {
            cost_panel(view, focus);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("What if", nullptr,
                                chosen >= 0 && view.recording ? ImGuiTabItemFlags_SetSelected : 0)) {
            what_if_panel(view);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Sine and mirror")) {
            sine_panel(view);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
    begin(view.recording ? "State" : "Controls", l.controls, highlighted(view, explain::Panel::controls));
    controls_panel(view, focus);
    ImGui::End();
    begin("Source", l.source, false);
    source_panel(view, focus);
    ImGui::End();
}

} // namespace inspect
