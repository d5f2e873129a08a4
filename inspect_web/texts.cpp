// The inspector page's record, in JSON.
#include "inspect_web/texts.hpp"

#include <fmt/format.h>

namespace inspect_web {

namespace {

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

void page_byte_json(std::string_view key, const explain::PageByte& b, Json& json) {
    json.open(key).number("segment", b.segment).number("row", b.row).number("byte", b.byte).close();
}

void cost_json(std::string_view key, const explain::CostTexts& c, Json& json) {
    const auto rows = [&](std::string_view name, const std::vector<explain::CostLine>& lines) {
        json.list(name);
        for (const explain::CostLine& r : lines) {
            json.list()
                .text({}, r.name)
                .text({}, colour(r.colour))
                .number({}, static_cast<double>(r.operations))
                .text({}, r.us)
                .text({}, r.lines)
                .text({}, r.share)
                .end_list();
        }
        json.end_list();
    };
    json.open(key).text("title", c.title);
    rows("rows", c.by_mark);
    rows("bands", c.by_band);
    json.text("arithmeticTitle", c.arithmetic_title).list("arithmetic");
    for (const explain::ArithmeticLine& line : c.arithmetic) {
        json.text({}, line.text);
    }
    json.end_list().list("presets");
    for (const explain::PresetLine& p : c.presets) {
        json.list().text({}, p.timing).text({}, p.busy).text({}, p.lines).text({}, p.band).end_list();
    }
    json.end_list().close();
}

} // namespace

void model_json(Json& json) {
    json.open().list("commands");
    for (const explain::CommandInfo& c : explain::COMMANDS) {
        json.open().text("id", c.id).text("label", c.label).list("keys");
        for (std::string_view rest = c.page_keys; !rest.empty();) {
            const size_t space = rest.find(' ');
            json.text({}, rest.substr(0, space));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        json.end_list()
            .text("keyText", explain::page_key_text(c))
            .text("description", c.description)
            .flag("repeats", c.repeats)
            .flag("host", c.host)
            .close();
    }
    json.end_list().list("kinds");
    for (const run::OpKindInfo& k : run::OP_KIND_TABLE) {
        json.open().text("name", k.name).text("colour", colour(k.colour)).close();
    }
    const auto size = [&](std::string_view name, int width, int height) {
        json.open(name).number("width", width).number("height", height).close();
    };
    json.end_list();
    size("screen", pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
    size("page", pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
    size("plot", explain::PLOT_WIDTH, explain::PLOT_HEIGHT);
    json.open("displayed").number("lines", pc::DISPLAYED_LINES).number("dots", pc::DISPLAYED_DOTS).close();
    json.number("tourStops", static_cast<double>(explain::TOUR.size())).close();
}

void details_json(const explain::Details& d, Json& json) {
    json.text("title", d.title).text("line", d.line).text("where", d.where);
    if (d.has_latches) {
        json.text("latches", explain::latches_text(d));
    }
    if (d.source) {
        page_byte_json("source", *d.source, json);
    }
    if (d.destination) {
        page_byte_json("destination", *d.destination, json);
    }
}

void texts_json(const explain::Texts& t, Json& json) {
    json.text("status", t.status)
        .text("beam", t.beam)
        .text("last", t.last)
        .text("lastWhere", t.last_where)
        .text("lastLatches", t.last_latches)
        .text("lastMark", t.last_mark)
        .text("link", t.link)
        .text("message", t.message)
        .text("shownPage", t.shown_page)
        .text("drawnPage", t.drawn_page)
        .list("registers");
    for (const explain::RegisterLine& r : t.registers) {
        json.list().text({}, r.block).text({}, r.name).text({}, r.value).flag({}, r.changed).end_list();
    }
    json.end_list()
        .text("indicator", t.indicator)
        .text("busy", t.busy)
        .number("busyShare", t.busy_share)
        .text("into", t.into)
        .number("intoShare", t.into_share);
    cost_json("costNow", t.cost_now, json);
    cost_json("costLast", t.cost_last, json);
    if (t.tour) {
        json.open("tour")
            .number("stop", t.tour->stop)
            .number("count", static_cast<double>(explain::TOUR.size()))
            .text("title", t.tour->title)
            .text("text", t.tour->text)
            .text("panel", panel_name(t.tour->panel))
            .close();
    }
    json.list("extra");
    for (const explain::PanelText& p : t.extra) {
        json.open().text("id", p.id).text("title", p.title).texts("lines", p.lines).close();
    }
    json.end_list();
}

} // namespace inspect_web
