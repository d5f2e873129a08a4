// The panel of what made what: the source of the operation in view with its
// instructions in TUBES.COM, the list of operations with the condition to run
// to and the steps back, a picked pixel's chain, and a write's data path.
#include <algorithm>
#include <cinttypes>

#include "explain/chain.hpp"
#include "explain/find.hpp"
#include "inspect/panels.hpp"

namespace inspect {

namespace {

// The tabs share these colours: QUIET for what is in the background, CURRENT for what the
// operation in view is doing, and PICKED for the line the reader chose.
const ImVec4 QUIET(0.6f, 0.6f, 0.65f, 1.0f);
const ImVec4 CURRENT(1.0f, 0.85f, 0.2f, 1.0f);
const ImVec4 INSTRUCTION(0.55f, 0.85f, 1.0f, 1.0f);
const ImVec4 PICKED(1.0f, 0.47f, 1.0f, 1.0f);

// Only queues the command in view.issued, so a click changes nothing that the rest of the panel
// still has to read while it is being drawn.
void issue(const View& view, explain::Command command, int value = -2) { view.issued.push_back({command, value}); }

// The label is also ImGui's id for the button, so one command must not get two such buttons in the
// same window. A command with no desktop key shows its label alone, without empty brackets.
void command_button(const View& view, explain::Command command) {
    const explain::CommandInfo& info = explain::command_info(command);
    const std::string key = explain::desktop_key_text(info);
    const std::string label = key.empty() ? info.label : std::string(info.label) + " (" + key + ")";
    if (ImGui::SmallButton(label.c_str())) {
        issue(view, command);
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", info.description);
    }
}

// The line the Source tab last scrolled to.
explain::SourceLine scrolled_to;

void source_tab(const View& view, const std::optional<explain::OpRef>& op) {
    const explain::SourceView source = view.controller.source_view(view.stepper, op);
    ImGui::TextWrapped("%s", source.title.c_str());
    if (!source.line) {
        return;
    }
    ImGui::BeginChild("source lines", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    const auto& picked = view.controller.picked_line();
    // Every line is submitted, with no clipper: the instructions under the current line make the
    // heights uneven, and the scroll below works only if the current line is reached.
    for (size_t i = 0; i < source.lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const bool current = number == source.line.line;
        const bool is_picked = picked && picked->file == source.line.file && picked->line == number;
        const std::string text = std::to_string(number) + "  " + std::string(source.lines[i]);
        // The current line's colour wins when it is also the picked one.
        ImGui::PushStyleColor(ImGuiCol_Text,
                              current ? CURRENT : (is_picked ? PICKED : ImGui::GetStyle().Colors[ImGuiCol_Text]));
        ImGui::PushID(number);
        if (current && !(scrolled_to == source.line)) {
            // A new line in view: scroll it into sight, once, so that the reader may scroll on.
            ImGui::SetScrollHereY(0.25f);
            scrolled_to = source.line;
        }
        if (ImGui::Selectable(text.c_str(), current)) {
            // A command carries a single int, so line_value packs the file and the line number
            // into it.
            issue(view, explain::Command::select_line, explain::line_value({source.line.file, number}));
        }
        // Both pushes must be undone in each pass; leaving the loop body early above this point
        // would unbalance ImGui's stacks.
        ImGui::PopID();
        ImGui::PopStyleColor();
        if (current) {
            // Compiler-Explorer-like: the line's instructions under it, as the 386 runs them.
            for (const explain::Instruction* in : source.instructions) {
                ImGui::TextColored(INSTRUCTION, "        %04X  %-20s %s", in->address, in->bytes, in->text);
            }
        }
    }
    ImGui::EndChild();
}

void operations_tab(const View& view) {
    const run::Stepper& s = view.stepper;
    explain::Controller& controller = view.controller;
    // While recording, the condition and the step buttons are left out and only the list is drawn.
    if (!view.recording) {
        // ImGui edits this buffer in place from frame to frame, so it has to outlive the call, as
        // does the error, which stays until a condition parses. The size includes the closing 0.
        static char text[256] = "";
        static std::string error;
        // Leaves 60 pixels beside the field but never makes it narrower than 80: with 300
        // available it is 240 wide, with 100 it is 80 and not 40.
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 60, 80.0f));
        if (ImGui::InputTextWithHint("##condition", "kind:plane-write,source:render/drawers.cpp:118,line:300", text,
                                     sizeof text, ImGuiInputTextFlags_EnterReturnsTrue)) {
            // Set at once and not queued, so the line below already shows the new condition in
            // this frame. Text that does not parse leaves the earlier condition in force and fills
            // the error, which is then shown in its place.
            if (const auto c = explain::parse_condition(text, error)) {
                controller.set_condition(*c);
                error.clear();
            }
        }
        ImGui::SameLine();
        command_button(view, explain::Command::run_to);
        if (!error.empty()) {
            ImGui::TextColored(CURRENT, "%s", error.c_str());
        } else if (!controller.condition().empty()) {
            ImGui::TextColored(QUIET, "condition: %s", explain::format_condition(controller.condition()).c_str());
        }
        command_button(view, explain::Command::step_back_operation);
        ImGui::SameLine();
        command_button(view, explain::Command::step_back_mark);
        ImGui::SameLine();
        command_button(view, explain::Command::step_back_frame);
        ImGui::SameLine();
        command_button(view, explain::Command::step_line);
    }
    const std::vector<explain::OpRef> rows = explain::op_list(s, controller.filter());
    const size_t current = explain::current_row(rows, s);
    ImGui::TextColored(QUIET, "%s", explain::op_list_title(rows.size()).c_str());
    ImGui::BeginChild("operation rows", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGuiListClipper clipper;
    // The clipper takes all rows to be equally high, so each must stay one line of text. In return
    // op_row_text runs only for the rows it asks for, however long the list is.
    clipper.Begin(static_cast<int>(rows.size()));
    const auto& picked = controller.picked_line();
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const explain::OpRef& ref = rows[static_cast<size_t>(r)];
            const bool now = static_cast<size_t>(r) == current;
            const bool of_picked = picked && explain::source_line(ref.op()) == *picked;
            // The first match decides: current row, then picked line, then the frame in progress
            // in white. The log's address tells that frame's rows from the others.
            ImGui::TextColored(now ? CURRENT
                                   : (of_picked ? PICKED : (ref.log == &s.frame() ? ImVec4(1, 1, 1, 1) : QUIET)),
                               "%s", explain::op_row_text(s, ref).c_str());
        }
    }
    // While the run goes on the list stays where the reader left it; paused, this is tested in
    // each frame, so the current row cannot be scrolled out of sight.
    if (ImGui::IsWindowAppearing() || controller.paused()) {
        // Kept in step with the run: the current row in sight.
        const float row_h = ImGui::GetTextLineHeightWithSpacing();
        // The row's top edge, from its index, since a clipped row may not have been drawn. With
        // rows 17 high and a window of 340, row 100 is at 1700; if that is out of sight, the
        // scroll goes to 1530, half a window above it.
        const float y = static_cast<float>(current) * row_h;
        if (y < ImGui::GetScrollY() || y > ImGui::GetScrollY() + ImGui::GetWindowHeight() - row_h) {
            ImGui::SetScrollY(std::max(0.0f, y - ImGui::GetWindowHeight() / 2));
        }
    }
    ImGui::EndChild();
}

void chain_tab(const View& view) {
    const auto chain = view.controller.chain(view.stepper);
    if (!chain) {
        ImGui::TextWrapped("%s", explain::CHAIN_NONE);
        return;
    }
    ImGui::TextUnformatted(explain::chain_title(*chain).c_str());
    ImGui::BeginChild("chain links", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    for (const explain::ChainLink& link : chain->links) {
        // A link with at least one plane bit set is highlighted; the others stay white.
        const bool decides = link.planes != 0;
        ImGui::TextColored(decides ? CURRENT : ImVec4(1, 1, 1, 1), "%-13s %s", explain::chain_step_name(link.step),
                           link.text.c_str());
    }
    ImGui::EndChild();
}

void data_path_tab(const View& view, const std::optional<explain::OpRef>& op) {
    std::optional<explain::DataPath> path;
    // With no operation the path stays empty, so the one test below covers both that and an
    // operation without a data path. Past it, op is sure to hold a value and may be dereferenced.
    if (op) {
        path = explain::data_path(view.stepper, *op);
    }
    if (!path) {
        ImGui::TextWrapped("%s", explain::DATA_PATH_NONE);
        return;
    }
    const explain::DataPathText text = explain::data_path_text(*path);
    ImGui::TextUnformatted(explain::data_path_title(*op).c_str());
    // The bytes, plane by plane, as the picture of the path.
    if (ImGui::BeginTable("data path", 7, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        // The seven headings must match the column count given to BeginTable and the seven cells
        // filled in each row.
        for (const char* h : {"plane", "before", "latch", "data", "function", "written", "after"}) {
            ImGui::TableSetupColumn(h);
        }
        ImGui::TableHeadersRow();
        for (int p = 0; p < 4; ++p) {
            // Bit p stands for plane p: a map_mask of 5 marks planes 0 and 2 as written.
            const bool written = path->map_mask >> p & 1;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::Text("%d", p);
            ImGui::TableNextColumn();
            ImGui::Text(path->known_before >> p & 1 ? "%02X" : "??", path->before[p]);
            ImGui::TableNextColumn();
            ImGui::Text("%02X", path->latches[p]);
            ImGui::TableNextColumn();
            ImGui::Text("%02X", path->data[p]);
            ImGui::TableNextColumn();
            ImGui::Text("%02X", path->combined[p]);
            ImGui::TableNextColumn();
            ImGui::TextColored(written ? CURRENT : QUIET, written ? "yes" : "no");
            ImGui::TableNextColumn();
            ImGui::TextColored(written ? CURRENT : QUIET, path->known_after >> p & 1 ? "%02X" : "??", path->after[p]);
        }
        ImGui::EndTable();
    }
    for (const std::string& stage : text.stages) {
        ImGui::BulletText("%s", stage.c_str());
    }
    for (const std::string& note : text.notes) {
        ImGui::TextWrapped("%s", note.c_str());
    }
}

} // namespace

void source_panel(const View& view, const Focus& focus) {
    // Worked out once, before the tabs, so that Source and Data path speak of the same operation.
    const std::optional<explain::OpRef> op = view.controller.focus(view.stepper, focus.hovered_at);
    // EndTabBar may be called only when this returns true. Leaving here also keeps shown_pixel as
    // it was, so a pixel picked meanwhile still brings its tab forward later.
    if (!ImGui::BeginTabBar("what made what")) {
        return;
    }
    if (ImGui::BeginTabItem("Source")) {
        source_tab(view, op);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Operations")) {
        operations_tab(view);
        ImGui::EndTabItem();
    }
    // A pixel just picked brings its chain to the front, once.
    static int shown_pixel = -1;
    const auto& picked = view.controller.picked_pixel();
    const int pixel = picked ? explain::pixel_value(*picked) : -1;
    // True for one frame per change: going from -1 to 500 brings the tab, staying at 500 does not.
    // Dropping the pick resets shown_pixel to -1, so picking 500 again counts as new.
    const bool bring = pixel != shown_pixel && pixel >= 0;
    shown_pixel = pixel;
    // Passing SetSelected in every frame would keep the reader from changing to another tab.
    if (ImGui::BeginTabItem("Pixel chain", nullptr, bring ? ImGuiTabItemFlags_SetSelected : 0)) {
        chain_tab(view);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Data path")) {
        data_path_tab(view, op);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

} // namespace inspect
