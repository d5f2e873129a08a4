// The inspector page's record, in JSON.
#include "inspect_web/texts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "explain/chain.hpp"
#include "explain/find.hpp"
#include "explain/source.hpp"

namespace inspect_web {

namespace {

// Six digits with leading zeros, so 0xAA00 becomes "#00AA00". The top byte must be zero, or the
// text grows past six digits.
std::string colour(uint32_t rgb) { return fmt::format("#{:06X}", rgb); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a panel is added. The empty string is only for a value outside the enum.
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

// Writes one complete object under `key`. Its rows are arrays without names, so the order of the
// values is what the reader of the JSON relies on, and a new value belongs at the end.
void cost_json(std::string_view key, const explain::CostTexts& c, Json& json) {
    // Shared by the two tables, by mark and by band. Each line becomes [name, colour, operations,
    // us, lines, share].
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
    // This object stays open through the whole function and is closed by the last statement, so
    // new keys must go between the two.
    json.open().list("commands");
    for (const explain::CommandInfo& c : explain::COMMANDS) {
        json.open().text("id", c.id).text("label", c.label).list("keys");
        // Splits the keys at spaces. For "a b", find gives 1, "a" is written and `rest` becomes
        // "b"; then find gives npos, substr takes all of "b" and `rest` is emptied, which ends the
        // loop. No keys at all give an empty list.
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
    // Used after the "kinds" list is ended, as these are named members of the outer object.
    const auto size = [&](std::string_view name, int width, int height) {
        json.open(name).number("width", width).number("height", height).close();
    };
    json.end_list();
    size("screen", pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
    size("page", pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
    size("plot", explain::PLOT_WIDTH, explain::PLOT_HEIGHT);
    size("sine", explain::SINE_WIDTH, explain::SINE_HEIGHT);
    json.open("displayed").number("lines", pc::DISPLAYED_LINES).number("dots", pc::DISPLAYED_DOTS).close();
    json.number("lineZeroRow", explain::plot_row(0)); // the plot starts at the retrace
    json.number("tourStops", static_cast<double>(explain::TOUR.size())).close();
}

// Writes into an object the caller has opened and will close. The keys "latches", "source" and
// "destination" are left out, not written empty, when the operation has none.
void details_json(const explain::Details& d, Json& json) {
    json.text("title", d.title).text("line", d.line).text("where", d.where).text("issued", d.issued_by);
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

// Like details_json(), this adds keys to the caller's open object and leaves it open.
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
    // One array a register: [block, name, value, changed].
    for (const explain::RegisterLine& r : t.registers) {
        json.list().text({}, r.block).text({}, r.name).text({}, r.value).flag({}, r.changed).end_list();
    }
    json.end_list()
        .text("indicator", t.indicator)
        .text("busy", t.busy)
        .number("busyShare", t.busy_share)
        .text("into", t.into)
        .number("intoShare", t.into_share);
    // The title of the current cost decides for both keys, so "costNow" and "costLast" are present
    // or absent together.
    if (!t.cost_now.title.empty()) { // asked for
        cost_json("costNow", t.cost_now, json);
        cost_json("costLast", t.cost_last, json);
    }
    // Without a tour the key is missing altogether. "count" is the table's length, the same figure
    // model_json() gives as "tourStops".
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

void cause_json(const run::Stepper& s, const explain::Controller& c, Json& json) {
    // One operation is chosen here and used for both the source view and the data path, so the two
    // parts describe the same moment. It may be empty.
    const std::optional<explain::OpRef> op = c.focus(s, std::nullopt);
    const explain::SourceView v = c.source_view(s, op);
    json.open("source").number("file", v.line.file).number("line", v.line.line).text("title", v.title);
    json.list("instructions");
    for (const explain::Instruction* in : v.instructions) {
        // The bytes are padded to 20 characters so that the instruction texts line up in a
        // fixed-width font; address 0x1A2 shows as 01A2.
        json.text({}, fmt::format("{:04X}  {:<20} {}", in->address, in->bytes, in->text));
    }
    json.end_list().close().open("chain");
    // Which pixel is picked: its chain comes to the front once, when picked, not as its steps change.
    json.number("pixel", c.picked_pixel() ? explain::pixel_value(*c.picked_pixel()) : -1);
    // Without a chain the object keeps its "title", now saying so, but has no "steps" key.
    if (const auto chain = c.chain(s)) {
        json.text("title", explain::chain_title(*chain)).list("steps");
        for (const explain::ChainLink& l : chain->links) {
            // Operations are numbered from 1 here, which leaves 0 free for a link without one:
            // index 0 is written as 1. The frame uses -1 for the same case.
            json.open().text("kind", explain::chain_step_name(l.step)).number("op", l.op ? l.op->index + 1.0 : 0);
            json.number("frame", l.op ? static_cast<double>(l.op->log->period) : -1);
            json.flag("decides", l.planes != 0).text("text", l.text);
            page_byte_json("at", l.place, json);
            json.close();
        }
        json.end_list();
    } else {
        json.text("title", explain::CHAIN_NONE);
    }
    json.close().open("dataPath");
    // data_path() is asked only when there is an operation, and may itself return nothing; both
    // cases end in the same fallback title, without "planes", "stages" or "notes".
    if (const auto d = op ? explain::data_path(s, *op) : std::nullopt) {
        const explain::DataPathText t = explain::data_path_text(*d);
        json.text("title", explain::data_path_title(*op)).list("planes");
        const auto hex = [](bool known, uint8_t value) { return known ? fmt::format("{:02X}", value) : "??"; };
        for (int p = 0; p < 4; ++p) {
            // Bit p of the mask stands for plane p: a mask of 5 marks planes 0 and 2 as written.
            // Each row is [plane, before, latch, data, combined, written, after].
            const bool written = d->map_mask >> p & 1;
            json.list().number({}, p).text({}, hex(d->known_before >> p & 1, d->before[p]));
            json.text({}, hex(true, d->latches[p])).text({}, hex(true, d->data[p])).text({}, hex(true, d->combined[p]));
            json.text({}, written ? "yes" : "no").text({}, hex(d->known_after >> p & 1, d->after[p])).end_list();
        }
        json.end_list().texts("stages", t.stages).texts("notes", t.notes);
    } else {
        json.text("title", explain::DATA_PATH_NONE);
    }
    json.close();
    // The same call with the same filter as in rows_json(), so "rows" and "currentRow" count in
    // the row numbers that function takes. Change the two together.
    const std::vector<explain::OpRef> rows = explain::op_list(s, c.filter());
    json.number("rows", static_cast<double>(rows.size())).text("rowsTitle", explain::op_list_title(rows.size()));
    json.number("currentRow", static_cast<double>(explain::current_row(rows, s)));
    json.text("condition", c.condition().empty() ? "" : explain::format_condition(c.condition()));
}

void picked_json(const run::Stepper& s, const explain::Controller& c, Json& json) {
    const auto& picked = c.picked_line();
    // -1 means that no line is picked; "pickedOps" is then an empty list, not a missing key.
    json.number("pickedLine", picked ? explain::line_value(*picked) : -1).list("pickedOps");
    if (picked) {
        // Where the picked line's operations lie in the plot: [row, dot] each.
        for (const pc::BusOperation& o : c.plotted(s).ops) {
            if (explain::source_line(o) == *picked) {
                json.list().number({}, explain::plot_row(o.line)).number({}, o.dot).end_list();
            }
        }
    }
    json.end_list();
}

void rows_json(const run::Stepper& s, const explain::Controller& c, int first, int count, Json& json) {
    const std::vector<explain::OpRef> rows = explain::op_list(s, c.filter());
    const auto& picked = c.picked_line();
    json.list();
    // Both ends are clamped, so a caller may ask past the list. First -3 with count 10 gives rows
    // 0 to 6, and a first beyond the end gives an empty list.
    for (int r = std::max(first, 0); r < first + count && r < static_cast<int>(rows.size()); ++r) {
        const explain::OpRef& ref = rows[static_cast<size_t>(r)];
        // The log's address, not its content, tells whether the row belongs to the frame in
        // progress.
        json.list().text({}, explain::op_row_text(s, ref)).flag({}, ref.log == &s.frame());
        json.flag({}, picked && explain::source_line(ref.op()) == *picked).end_list();
    }
    json.end_list();
}

void files_json(Json& json) {
    // The list has no name, so this is a whole JSON value by itself, as in rows_json(), and not a
    // key for an open object.
    json.list();
    for (const explain::EffectFile& f : explain::effect_files()) {
        json.list().text({}, f.name).text({}, f.text).end_list();
    }
    json.end_list();
}

} // namespace inspect_web
