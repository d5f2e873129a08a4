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

// The item just laid out, for the layout's test (View::measured).
void note(const View& view, std::string what) {
    if (view.measured) {
        const ImDrawList* draw = ImGui::GetWindowDrawList();
        view.measured->push_back({std::move(what), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                  draw->GetClipRectMin(), draw->GetClipRectMax()});
    }
}

// The next item beside the last one if it fits there, `width` wide, else on a line of its own.
void beside(float width) {
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width < right_edge) {
        ImGui::SameLine();
    }
}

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
    note(view, std::string("button ") + info.id);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", info.description);
    }
    if (pressed) {
        issue(view, command);
    }
    return pressed;
}

// The panel's window as a whole, for the layout's test: what its content takes
// (from its top to the foot of its last item) against what the window shows.
void note_panel(const View& view, const char* name) {
    if (view.measured) {
        const ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 top = ImGui::GetWindowPos();
        const float foot = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
        const ImVec2 clip = draw->GetClipRectMin();
        view.measured->push_back({std::string("panel ") + name, ImVec2(clip.x, std::max(top.y, clip.y)),
                                  ImVec2(clip.x, foot), clip, draw->GetClipRectMax()});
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

// One panel alone in its window: placed, drawn, measured for the layout's test, closed.
template <class Draw>
void panel_window(const View& view, const char* name, const Place& place, bool highlight, Draw draw) {
    begin(name, place, highlight);
    draw();
    note_panel(view, name);
    ImGui::End();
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

namespace {

const char* const PATTERN_TITLE = "off screen, row 200 (pattern bytes 0-8) of page 0xA000, then 0xA800:";
const char* const OUTLINE_LEGEND =
    "outlined: the copy's source (blue) and destination (yellow); bright: written lately";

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
            beside(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                   ImGui::CalcTextSize(views[v + 1]).x);
            if (ImGui::RadioButton(views[v + 1], plane == v)) {
                issue(view, explain::Command::plane_view, v);
            }
            note(view, views[v + 1]);
        }
        const char* whole = explain::command_info(explain::Command::pages_whole).label;
        beside(ImGui::CalcTextSize(whole).x + 2 * ImGui::GetStyle().FramePadding.x);
        if (ImGui::SmallButton(whole)) {
            issue(view, explain::Command::pages_whole);
        }
        note(view, "button pages-whole");
    }
    std::vector<uint32_t> pixels(pc::FRAME_WIDTH * pc::FRAME_HEIGHT);
    explain::page_pixels(m, shown, plane, pixels.data());
    view.pictures.shown.update(pixels.data());
    explain::page_pixels(m, drawn, plane, pixels.data());
    view.pictures.drawn.update(pixels.data());

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Room for the two texts below the pages as they wrap at this width.
    const auto wrapped = [&](const char* text) {
        return ImGui::CalcTextSize(text, nullptr, false, avail.x).y - ImGui::GetTextLineHeight();
    };
    const float more = wrapped(PATTERN_TITLE) + wrapped(OUTLINE_LEGEND);
    const ImVec2 size = fit((avail.x - spacing) / 2, avail.y - 4 * line - 30 - more, 320.0f / 200.0f);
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
        explain::page_pixels(m, static_cast<uint16_t>(bases[p] + 200 * ROW_BYTES), plane, row.data(), 1);
        std::copy(row.begin(), row.begin() + 72, pattern.begin() + p * 72);
    }
    view.pictures.pattern.update(pattern.data());
    ImGui::TextWrapped("%s", PATTERN_TITLE);
    note(view, "pattern row title");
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
    ImGui::PushStyleColor(ImGuiCol_Text, QUIET);
    ImGui::TextWrapped("%s", OUTLINE_LEGEND);
    ImGui::PopStyleColor();
    note(view, "outline legend");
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
        const float radio = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
        for (const int previous : {0, 1}) {
            const char* label = previous ? "the previous one" : "this one so far";
            beside(radio + ImGui::CalcTextSize(label).x);
            if (ImGui::RadioButton(label, controller.previous_frame() == (previous != 0))) {
                issue(view, explain::Command::previous_frame, previous);
            }
            note(view, label);
        }
        for (const explain::Command command : {explain::Command::zoom_whole, explain::Command::zoom_busy}) {
            const char* label = explain::command_info(command).label;
            beside(ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
            if (ImGui::SmallButton(label)) {
                issue(view, command);
            }
            note(view, label);
        }
        // What the pointer does on the plot, where it is asked.
        beside(ImGui::CalcTextSize("(?)").x);
        ImGui::TextDisabled("(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("wheel: zoom, Ctrl+wheel: across, drag: pan");
        }
    }
    // The kinds, each with its count in the frame shown and whether it is plotted,
    // as many to a line as fit.
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (int k = 0; k < run::OP_KINDS; ++k) {
        const run::OpKindInfo& info = run::OP_KIND_TABLE[k];
        char label[80];
        std::snprintf(label, sizeof label, "%s %" PRIu64 "%s##kind%d", info.name, log.by_kind[k],
                      view.recording && !shown[k] ? " (hidden)" : "", k);
        const float width = ImGui::CalcTextSize(label, nullptr, true).x +
                            (view.recording ? 0 : ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x);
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
        note(view, std::string("kind ") + info.name);
    }

    // The picture is the part of the period the view shows, kept from the last
    // one: only the rows drawn again since go into the texture.
    update_plot(s, controller, view.pictures.events);

    constexpr float STRIP = 130;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x - STRIP - 8, 64.0f),
                      std::max(avail.y - ImGui::GetTextLineHeightWithSpacing() - 4, 24.0f));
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
    // Each block on a line of its own, its name first, its fields after it as
    // many to a line as fit: every field in view at once, even in a short window.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const char* block = "";
    for (const explain::RegisterLine& r : focus.texts.registers) {
        const std::string field = std::string(r.name) + " " + r.value;
        if (std::string_view(block) != r.block) {
            block = r.block;
            ImGui::TextColored(QUIET, "%s:", block);
        }
        const float gap = 2 * style.ItemSpacing.x;
        if (ImGui::GetItemRectMax().x + gap + ImGui::CalcTextSize(field.c_str()).x < right_edge) {
            ImGui::SameLine(0, gap);
        }
        ImGui::TextColored(r.changed ? CHANGED : ImGui::GetStyleColorVec4(ImGuiCol_Text), "%s", field.c_str());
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

std::string fmt_operations(uint64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%6" PRIu64, n);
    return text;
}

// A table's columns, each as wide as its header or its widest cell, and the headers' row.
template <size_t N>
void setup_columns(const std::array<std::string, N>& headers, const std::vector<std::array<std::string, N>>& cells) {
    for (size_t c = 0; c < N; ++c) {
        float width = ImGui::CalcTextSize(headers[c].c_str()).x;
        for (const auto& row : cells) {
            width = std::max(width, ImGui::CalcTextSize(row[c].c_str()).x);
        }
        ImGui::TableSetupColumn(headers[c].c_str(), ImGuiTableColumnFlags_WidthFixed, width);
    }
    ImGui::TableHeadersRow();
}

void cost_rows(const View& view, const char* id, const std::vector<explain::CostLine>& now,
               const std::vector<explain::CostLine>& last) {
    // Rows as close as lines of text, so that the table stands whole in a short window.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 0));
    const bool open = ImGui::BeginTable(id, 6, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg);
    ImGui::PopStyleVar();
    if (!open) {
        return;
    }
    // The cells' texts first, so that each column is as wide as its widest
    // from the first picture the table appears in (a table sized by ImGui
    // settles its widths a picture later).
    const size_t rows = std::max(now.size(), last.size());
    std::vector<std::array<std::string, 6>> cells(rows);
    std::array<std::string, 6> headers = {"", "so far", "last frame", "us", "lines", "share"};
    for (size_t i = 0; i < rows; ++i) {
        const explain::CostLine& r = i < last.size() ? last[i] : now[i];
        const bool had = i < last.size();
        cells[i] = {r.name,
                    fmt_operations(i < now.size() ? now[i].operations : 0),
                    fmt_operations(had ? last[i].operations : 0),
                    had ? r.us : "",
                    had ? r.lines : "",
                    had ? r.share : ""};
    }
    setup_columns(headers, cells);
    for (size_t i = 0; i < rows; ++i) {
        const explain::CostLine& r = i < last.size() ? last[i] : now[i];
        ImGui::TableNextRow();
        for (size_t c = 0; c < cells[i].size(); ++c) {
            ImGui::TableNextColumn();
            if (c == 0) {
                ImGui::TextColored(colour4(r.colour), "%s", cells[i][c].c_str());
            } else {
                ImGui::TextUnformatted(cells[i][c].c_str());
            }
        }
        note(view, std::string(id) + " " + r.name + ": its last column");
    }
    ImGui::EndTable();
}

} // namespace

void cost_table(const View& view, const Focus& focus) {
    const explain::CostTexts& now = focus.texts.cost_now;
    const explain::CostTexts& last = focus.texts.cost_last;
    ImGui::TextWrapped("operations of %s so far and of %s", now.title.c_str(), last.title.c_str());
    cost_rows(view, "by mark", now.by_mark, last.by_mark);
    if (!view.recording && ImGui::CollapsingHeader("by band (a drawer and its row copy)")) {
        cost_rows(view, "by band", now.by_band, last.by_band);
    }
}

void band_arithmetic(const View& view, const Focus& focus) {
    const explain::CostTexts& band = explain::band_explained(focus.texts);
    // The arithmetic of the band, as it is computed: this frame's once it is known.
    heading(band.arithmetic_title.c_str());
    for (const explain::ArithmeticLine& line : band.arithmetic) {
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
        std::vector<std::array<std::string, 4>> cells;
        for (const explain::PresetLine& p : band.presets) {
            cells.push_back({p.timing, p.busy, p.lines, p.band});
        }
        setup_columns(std::array<std::string, 4>{"timing", "busy us", "lines", "grey band"}, cells);
        for (const explain::PresetLine& p : band.presets) {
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
        // Each button beside the one before where it fits, else on a line of its own.
        const auto button = [&](explain::Command command, const char* label) {
            const explain::CommandInfo& info = explain::command_info(command);
            const std::string text = std::string(label ? label : info.label) + " (" + explain::desktop_key_text(info) +
                                     ")";
            beside(ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
            command_button(view, command, label);
        };
        for (const explain::Command command :
             {explain::Command::step_operation, explain::Command::step_mark, explain::Command::step_band,
              explain::Command::step_frame, explain::Command::tour_next}) {
            button(command, command == explain::Command::tour_next && c.tour() >= 0 ? "Next stop" : nullptr);
        }
        ImGui::PopButtonRepeat();
        if (c.tour() >= 0) {
            button(explain::Command::tour_off, nullptr);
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
        beside(ImGui::CalcTextSize("this frame and the last").x);
        ImGui::TextColored(QUIET, "this frame and the last");
        note(view, "export hint");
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
        ImGui::PushStyleColor(ImGuiCol_Text, QUIET);
        ImGui::TextWrapped("Space ends the effect; other keys reach it too. Alt+Enter: full screen, F12: "
                           "screenshot.");
        ImGui::PopStyleColor();
        note(view, "key hints");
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
    // Widths the panels' lines take in ImGui's default font (13 px, 7 px a
    // character): the longest register line with its value and the eight
    // swatches; the cost tables' six columns.
    constexpr float REGISTERS_MIN = 300;
    constexpr float COST_MIN = 380;
    // The plot and, beside it, what made what: the source, the list, a chain, a
    // data path. In a smaller window the plot takes more of the width, for its
    // kinds two to a line and room left for its picture.
    const bool smaller = right * 0.25f < REGISTERS_MIN;
    const float events_h = std::floor(h * 0.4f);
    const float events_w = std::floor(right * (smaller ? 0.6f : 0.55f));
    l.events = {ImVec2(left, 0), ImVec2(events_w, events_h)};
    l.source = {ImVec2(left + events_w, 0), ImVec2(right - events_w, events_h)};
    if (!smaller) {
        const float registers_w = std::floor(right * 0.25f);
        const float cost_w = std::floor(right * 0.44f);
        l.registers = {ImVec2(left, events_h), ImVec2(registers_w, h - events_h)};
        l.cost = {ImVec2(left + registers_w, events_h), ImVec2(cost_w, h - events_h)};
        l.controls = {ImVec2(left + registers_w + cost_w, events_h),
                      ImVec2(right - registers_w - cost_w, h - events_h)};
        return l;
    }
    // Narrower: display memory and the registers share the left column's foot
    // as two tabs, each whole there, the cost and the controls under the plot,
    // so that no value loses its characters.
    l.memory = {ImVec2(0, screen_h), ImVec2(left, h - screen_h)};
    l.registers = l.memory;
    l.tabbed = true;
    const float cost_w = std::floor(std::max(right * 0.55f, std::min(COST_MIN, right - 234)));
    l.cost = {ImVec2(left, events_h), ImVec2(cost_w, h - events_h)};
    l.controls = {ImVec2(left + cost_w, events_h), ImVec2(right - cost_w, h - events_h)};
    return l;
}

namespace {

// The tour's window: its stop's title and text, laid out whole. Its height is
// what the text takes at the width it is given, taken from the foot of display
// memory; with display memory and the registers as tabs, from the top of the
// cost table unless the stop points at that, so that either tab keeps the
// whole of the left column's foot.
void place_tour(Layout& l, const explain::TourTexts& tour) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto height = [&](float width) {
        const float wrap = width - 2 * style.WindowPadding.x;
        const float text_h = ImGui::CalcTextSize(tour.text.c_str(), nullptr, false, wrap).y;
        return std::ceil(ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + ImGui::GetTextLineHeight() +
                         style.ItemSpacing.y + text_h + 2);
    };
    if (l.tabbed) {
        Place& from = tour.panel == explain::Panel::cost ? l.memory : l.cost;
        const float h = height(from.size.x);
        if (&from == &l.cost) {
            l.tour = {from.pos, ImVec2(from.size.x, h)};
            from.pos.y += h;
        } else {
            l.tour = {ImVec2(from.pos.x, from.pos.y + from.size.y - h), ImVec2(from.size.x, h)};
        }
        from.size.y -= h;
        l.registers = l.memory;
        return;
    }
    const float h = height(l.memory.size.x);
    l.tour = {ImVec2(l.memory.pos.x, l.memory.pos.y + l.memory.size.y - h), ImVec2(l.memory.size.x, h)};
    l.memory.size.y -= h;
}

// The panels a window shows by turns, as a row of choices, each drawn whole
// in the window: the one the user chose, or as the tour arrives at a stop, the
// one `on_arrival` names (-1: as it was). Returns the one to draw.
int choose(const View& view, const std::vector<const char*>& names, int on_arrival) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID stop_id = ImGui::GetID("tour stop");
    const ImGuiID shown_id = ImGui::GetID("shown");
    const int stop = view.controller.tour();
    if (storage->GetInt(stop_id, -1) != stop && stop >= 0 && on_arrival >= 0) {
        storage->SetInt(shown_id, on_arrival);
    }
    storage->SetInt(stop_id, stop);
    int shown = storage->GetInt(shown_id, 0);
    if (!view.recording) {
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            if (i) {
                ImGui::SameLine();
            }
            ImGui::RadioButton(names[static_cast<size_t>(i)], &shown, i);
        }
        storage->SetInt(shown_id, shown);
        ImGui::Separator();
    }
    return shown;
}

// Display memory and the registers as two panels of one window: at each tour
// stop the registers if it speaks of them, else display memory, which leaves
// room below it for the tour's text.
void memory_and_registers(const View& view, const Focus& focus, const Place& place) {
    const bool registers = highlighted(view, explain::Panel::registers);
    begin("Display memory and registers", place, registers || highlighted(view, explain::Panel::memory));
    if (choose(view, {"Display memory", "Registers"}, registers ? 1 : 0) == 0) {
        memory_panel(view, focus);
        note_panel(view, "Display memory");
    } else {
        registers_panel(view, focus);
        note_panel(view, "Registers");
    }
    ImGui::End();
}

void tour_panel(const View& view, const explain::TourTexts& tour) {
    ImGui::TextColored(CHANGED, "%s", tour.title.c_str());
    note(view, "tour title");
    ImGui::TextWrapped("%s", tour.text.c_str());
    note(view, "tour text");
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
        note_panel(view, "Tour");
        ImGui::End();
    }
    // The plot first: what the pointer is over there is outlined in display memory.
    panel_window(view, "Events", l.events, highlighted(view, explain::Panel::events),
                 [&] { events_panel(view, focus); });
    panel_window(view, "Screen", l.screen, highlighted(view, explain::Panel::screen),
                 [&] { screen_panel(view, focus); });
    if (l.tabbed) {
        memory_and_registers(view, focus, l.memory);
    } else {
        panel_window(view, "Display memory", l.memory, highlighted(view, explain::Panel::memory),
                     [&] { memory_panel(view, focus); });
        panel_window(view, "Registers", l.registers, highlighted(view, explain::Panel::registers),
                     [&] { registers_panel(view, focus); });
    }
    // The cost table shares its window with the panels that answer what it
    // raises: why the grey band is as tall as it is (beside the table where the
    // window has room for both), what if the frame were made another way, and
    // where the sine puts a band.
    begin("Cost", l.cost, highlighted(view, explain::Panel::cost));
    std::vector<const char*> tabs = {"Cost", "What if", "Sine and mirror"};
    if (l.tabbed) {
        tabs.insert(tabs.begin() + 1, "Grey band");
    }
    const int what_if = l.tabbed ? 2 : 1;
    // The tour's cost stop speaks of the arithmetic; the others leave the table in view.
    int tab = choose(view, tabs, highlighted(view, explain::Panel::cost) && l.tabbed ? 1 : 0);
    if (view.recording && view.controller.what_if() >= 0) {
        tab = what_if;
    }
    if (tab == 0) {
        cost_table(view, focus);
        if (!l.tabbed) {
            band_arithmetic(view, focus);
        }
    } else if (tab == what_if - 1) {
        band_arithmetic(view, focus);
    } else if (tab == what_if) {
        what_if_panel(view);
    } else {
        sine_panel(view);
    }
    note_panel(view, "Cost");
    ImGui::End();
    begin(view.recording ? "State" : "Controls", l.controls, highlighted(view, explain::Panel::controls));
    controls_panel(view, focus);
    note_panel(view, "Controls");
    ImGui::End();
    panel_window(view, "Source", l.source, false, [&] { source_panel(view, focus); });
}

} // namespace inspect
