// What the frame cost: the table by mark and by band, the band's arithmetic, and
// the same counts priced at every timing preset.
#include <cstdio>

#include "explain/explain.hpp"
#include "pc/vga.hpp"

namespace explain {

namespace {

constexpr pc::Timing PRESETS[] = {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant};
constexpr int ROWS_SHOWN = pc::FRAME_HEIGHT;
// The lines between the retrace start that begins a period and line 0 of the
// frame it shows.
constexpr int LINES_BEFORE_ROW_0 = pc::LINES_PER_FRAME - pc::RETRACE_FIRST_LINE;
constexpr pc::Ticks RETRACE_TICKS = (pc::RETRACE_LAST_LINE + 1 - pc::RETRACE_FIRST_LINE) * pc::TICKS_PER_LINE;

CostRow row(std::string name, uint32_t colour) {
    CostRow r;
    r.name = std::move(name);
    r.colour = colour;
    return r;
}

void add(CostRow& r, pc::Ticks ticks) {
    ++r.operations;
    r.ticks += ticks;
}

void finish(CostRow& r) {
    r.us = static_cast<double>(r.ticks) / pc::TICKS_PER_US;
    r.lines = static_cast<double>(r.ticks) / pc::TICKS_PER_LINE;
    r.share = static_cast<double>(r.ticks) / pc::TICKS_PER_FRAME;
}

pc::Ticks cost_per_access(run::OpKind kind, const pc::TimingPreset& cost) {
    switch (kind) {
    case run::OpKind::copy_read:
    case run::OpKind::plane_read: return cost.memory_read;
    case run::OpKind::copy_write:
    case run::OpKind::plane_write: return cost.memory_write;
    default: return cost.port_access;
    }
}

std::array<Term, run::OP_KINDS> empty_terms(const pc::TimingPreset& cost) {
    std::array<Term, run::OP_KINDS> terms{};
    for (int k = 0; k < run::OP_KINDS; ++k) {
        terms[k].kind = static_cast<run::OpKind>(k);
        terms[k].cost_each = cost_per_access(terms[k].kind, cost);
    }
    return terms;
}

void count(std::array<Term, run::OP_KINDS>& terms, const pc::BusOperation& op) {
    Term& t = terms[static_cast<int>(run::op_kind(op))];
    ++t.operations;
    t.accesses += op.word ? 2 : 1;
    t.ticks = static_cast<pc::Ticks>(t.accesses) * t.cost_each;
}

pc::Ticks priced(const std::array<Term, run::OP_KINDS>& terms, const pc::TimingPreset& cost) {
    pc::Ticks ticks = 0;
    for (const Term& t : terms) {
        ticks += static_cast<pc::Ticks>(t.accesses) * cost_per_access(t.kind, cost);
    }
    return ticks;
}

} // namespace

CostTable cost_table(const run::FrameLog& log) {
    CostTable table;
    for (const run::MarkInfo& m : run::MARKS) {
        table.by_mark.push_back(row(m.name, m.colour));
    }
    CostRow before = row("before any mark", 0xFFFFFF);
    table.total = row("all", 0xFFFFFF);
    const uint32_t band_colour = run::mark_info(marks::MARK_DRAWER).colour;

    const pc::Mark* current = log.open_mark ? &*log.open_mark : nullptr;
    size_t next_mark = 0;
    for (size_t i = 0; i < log.ops.size(); ++i) {
        while (next_mark < log.marks.size() && log.mark_ops[next_mark] <= i) {
            current = &log.marks[next_mark++];
        }
        const pc::Ticks ticks = log.ops[i].at - (i ? log.ops[i - 1].at : log.start);
        add(table.total, ticks);
        if (!current || current->id >= run::MARK_KINDS) {
            add(before, ticks);
            continue;
        }
        add(table.by_mark[current->id], ticks);
        if (current->id == marks::MARK_DRAWER || current->id == marks::MARK_BAND_COPY) {
            const size_t band = current->a;
            while (table.by_band.size() <= band) {
                table.by_band.push_back(row("band " + std::to_string(table.by_band.size()), band_colour));
            }
            add(table.by_band[band], ticks);
        }
    }
    if (before.operations) {
        table.by_mark.push_back(before);
    }
    for (CostRow& r : table.by_mark) {
        finish(r);
    }
    for (CostRow& r : table.by_band) {
        finish(r);
    }
    finish(table.total);
    return table;
}

int band_rows_for(pc::Ticks black_ticks) {
    // Row r is sampled as the beam starts line 2r; the palette as it stands then
    // colours it, and an operation ending on that very tick comes after.
    for (int r = 0; r < ROWS_SHOWN; ++r) {
        if (static_cast<pc::Ticks>(LINES_BEFORE_ROW_0 + 2 * r) * pc::TICKS_PER_LINE > black_ticks) {
            return r;
        }
    }
    return ROWS_SHOWN;
}

BandArithmetic band_arithmetic(const run::FrameLog& log, pc::Timing timing) {
    const pc::TimingPreset cost = pc::timing_preset(timing);
    BandArithmetic a;
    a.timing = timing;
    a.terms = empty_terms(cost);
    a.black_terms = a.terms;
    if (log.ops.empty()) {
        return a;
    }
    // The poll during which the period began: only its end is in it, and under
    // instant timing the rest of the retrace, which it waits out once it has
    // seen it. Everything up to the start of the period's second operation.
    a.lead = log.ops[0].at - log.start;
    if (log.ops.size() > 1) {
        const pc::BusOperation& second = log.ops[1];
        const pc::Ticks its_cost = (second.word ? 2 : 1) * cost_per_access(run::op_kind(second), cost);
        a.lead = second.at - its_cost - log.start;
    }

    // The black write: the DAC holds red and green and changes entry 0 only with
    // blue, the third component written after the palette mark with level 0 (the
    // word to the index port carries red in its high byte).
    std::optional<size_t> black;
    for (size_t m = 0; m < log.marks.size() && !black; ++m) {
        if (log.marks[m].id != marks::MARK_PALETTE || log.marks[m].b != 0) {
            continue;
        }
        int components = 0;
        for (size_t i = log.mark_ops[m]; i < log.ops.size() && !black; ++i) {
            const pc::BusOperation& op = log.ops[i];
            if (op.kind != pc::BusKind::port_write) {
                continue;
            }
            if (op.address == vga::DAC_WRITE_INDEX) {
                components = op.word ? 1 : 0;
            } else if (op.address == vga::DAC_DATA) {
                ++components;
            }
            if (components == 3) {
                black = i;
            }
        }
        break;
    }
    bool other_seen = run::op_kind(log.ops[0]) != run::OpKind::status_read;
    for (size_t i = 1; i < log.ops.size(); ++i) {
        const pc::BusOperation& op = log.ops[i];
        const bool status = run::op_kind(op) == run::OpKind::status_read;
        count(a.terms, op);
        if (black && i <= *black) {
            count(a.black_terms, op);
        }
        if (status && other_seen) {
            a.complete = true;
            break;
        }
        other_seen = other_seen || !status;
    }
    a.busy_ticks = a.lead;
    for (const Term& t : a.terms) {
        a.busy_ticks += t.ticks;
    }
    a.busy_us = static_cast<double>(a.busy_ticks) / pc::TICKS_PER_US;
    a.busy_lines = static_cast<double>(a.busy_ticks) / pc::TICKS_PER_LINE;
    if (black) {
        a.band_known = true;
        a.black_ticks = log.ops[*black].at - log.start;
        a.black_lines = static_cast<double>(a.black_ticks) / pc::TICKS_PER_LINE;
        a.band_rows = band_rows_for(a.black_ticks);
    }
    return a;
}

std::array<Priced, 4> priced_at_presets(const BandArithmetic& arithmetic) {
    std::array<Priced, 4> out{};
    for (size_t i = 0; i < std::size(PRESETS); ++i) {
        const pc::TimingPreset cost = pc::timing_preset(PRESETS[i]);
        Priced& p = out[i];
        p.timing = PRESETS[i];
        // The poll that saw the retrace begin: under instant timing it lasts to
        // the retrace's end; otherwise its end, under one port access.
        const pc::Ticks lead = PRESETS[i] == pc::Timing::instant          ? RETRACE_TICKS
                               : arithmetic.timing == pc::Timing::instant ? cost.port_access
                                                                          : std::min(arithmetic.lead, cost.port_access);
        p.busy_ticks = lead + priced(arithmetic.terms, cost);
        p.busy_us = static_cast<double>(p.busy_ticks) / pc::TICKS_PER_US;
        p.busy_lines = static_cast<double>(p.busy_ticks) / pc::TICKS_PER_LINE;
        p.band_rows = arithmetic.band_known ? band_rows_for(lead + priced(arithmetic.black_terms, cost)) : 0;
    }
    return out;
}

} // namespace explain
