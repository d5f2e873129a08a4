// The inspector page's record, in JSON.
#include "inspect_web/texts.hpp"

#include <fmt/format.h>

#include "explain/pictures.hpp"

namespace inspect_web {

namespace {

using nlohmann::json;

std::string colour(uint32_t rgb) { return fmt::format("#{:06X}", rgb); }

const char* panel_name(explain::Panel panel) {
    switch (panel) {
    case explain::Panel::screen: return "screen";
    case explain::Panel::memory: return "memory";
    case explain::Panel::events: return "events";
    case explain::Panel::registers: return "registers";
    case explain::Panel::cost: return "cost";
    case explain::Panel::controls: return "controls";
    }
    return "";
}

json page_byte_json(const explain::PageByte& b) { return {{"segment", b.segment}, {"row", b.row}, {"byte", b.byte}}; }

json cost_json(const explain::CostTexts& c) {
    const auto rows = [](const std::vector<explain::CostLine>& lines) {
        json out = json::array();
        for (const explain::CostLine& r : lines) {
            out.push_back({r.name, colour(r.colour), r.operations, r.us, r.lines, r.share});
        }
        return out;
    };
    json arithmetic = json::array();
    for (const explain::ArithmeticLine& line : c.arithmetic) {
        arithmetic.push_back(line.text);
    }
    json presets = json::array();
    for (const explain::PresetLine& p : c.presets) {
        presets.push_back({p.timing, p.busy, p.lines, p.band});
    }
    return {{"title", c.title},         {"rows", rows(c.by_mark)},
            {"bands", rows(c.by_band)}, {"arithmeticTitle", c.arithmetic_title},
            {"arithmetic", arithmetic}, {"presets", presets}};
}

} // namespace

json model_json() {
    json commands = json::array();
    for (const explain::CommandInfo& c : explain::COMMANDS) {
        json keys = json::array();
        for (std::string_view rest = c.page_keys; !rest.empty();) {
            const size_t space = rest.find(' ');
            keys.push_back(std::string(rest.substr(0, space)));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        commands.push_back({{"id", c.id},
                            {"label", c.label},
                            {"keys", keys},
                            {"keyText", explain::page_key_text(c)},
                            {"description", c.description},
                            {"repeats", c.repeats},
                            {"host", c.host}});
    }
    json kinds = json::array();
    for (const run::OpKindInfo& k : run::OP_KIND_TABLE) {
        kinds.push_back({{"name", k.name}, {"colour", colour(k.colour)}});
    }
    return {{"commands", commands},
            {"kinds", kinds},
            {"screen", {{"width", pc::FRAME_WIDTH}, {"height", pc::FRAME_HEIGHT}}},
            {"page", {{"width", pc::FRAME_WIDTH}, {"height", pc::FRAME_HEIGHT}, {"rowBytes", pc::FRAME_WIDTH / 8}}},
            {"plot", {{"width", explain::PLOT_WIDTH}, {"height", explain::PLOT_HEIGHT}}},
            {"displayed", {{"lines", pc::DISPLAYED_LINES}, {"dots", pc::DISPLAYED_DOTS}}},
            {"tourStops", explain::TOUR.size()}};
}

json details_json(const explain::Details& d) {
    json out = {{"title", d.title}, {"line", d.line}, {"where", d.where}};
    if (d.has_latches) {
        out["latches"] = explain::latches_text(d);
    }
    if (d.source) {
        out["source"] = page_byte_json(*d.source);
    }
    if (d.destination) {
        out["destination"] = page_byte_json(*d.destination);
    }
    return out;
}

json texts_json(const explain::Texts& t) {
    json registers = json::array();
    for (const explain::RegisterLine& r : t.registers) {
        registers.push_back({r.block, r.name, r.value, r.changed});
    }
    json out = {{"status", t.status},
                {"beam", t.beam},
                {"last", t.last},
                {"lastWhere", t.last_where},
                {"lastLatches", t.last_latches},
                {"lastMark", t.last_mark},
                {"link", t.link},
                {"message", t.message},
                {"shownPage", t.shown_page},
                {"drawnPage", t.drawn_page},
                {"registers", registers},
                {"indicator", t.indicator},
                {"busy", t.busy},
                {"busyShare", t.busy_share},
                {"into", t.into},
                {"intoShare", t.into_share},
                {"costNow", cost_json(t.cost_now)},
                {"costLast", cost_json(t.cost_last)}};
    if (t.tour) {
        out["tour"] = {{"stop", t.tour->stop},
                       {"count", explain::TOUR.size()},
                       {"title", t.tour->title},
                       {"text", t.tour->text},
                       {"panel", panel_name(t.tour->panel)}};
    }
    json extra = json::array();
    for (const explain::PanelText& p : t.extra) {
        extra.push_back({{"id", p.id}, {"title", p.title}, {"lines", p.lines}});
    }
    out["extra"] = extra;
    return out;
}

} // namespace inspect_web
