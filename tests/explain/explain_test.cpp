// The inspector's model against the machine it explains: the cost table and
// the band's arithmetic against the counters and against the grey band the beam
// really showed, each latched copy's bytes against display memory, the export
// against the counters, and a moment reached twice.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/effect.hpp"
#include "explain/explain.hpp"
#include "explain/pictures.hpp"
#include "run/stats.hpp"
#include "run_with.hpp"

namespace {

using run::OpKind;
using run::Until;

// The list ends with instant, the preset that shows no band, so a test looping over it must cope
// with zero band rows. The test that reads the beam's picture names its three timings itself,
// because it needs at least one grey row to look at.
constexpr pc::Timing TIMINGS[] = {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant};

// Adds up the operation counts of the given kinds. A kind's enum value is its index into the
// terms, and a kind listed twice would be counted twice, so callers list each once.
uint64_t of(const explain::BandArithmetic& a, std::initializer_list<OpKind> kinds) {
    uint64_t n = 0;
    for (OpKind k : kinds) {
        n += a.terms[static_cast<int>(k)].operations;
    }
    return n;
}

TEST(CostTable, TotalsEqualTheStatsLineForEveryTiming) {
    for (pc::Timing timing : TIMINGS) {
        SCOPED_TRACE(pc::timing_name(timing));
        // Counts stops, not periods checked. The early stops with a period below 2 skip the
        // comparisons but still use up some of the six, and the sixth stop returns nullopt, which
        // ends the run for this timing.
        int frames = 0;
        run_with(timing, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
            // Period p + 1 has begun: the last log is period p, complete.
            const run::FrameLog& log = s.last_frame();
            // Both sides must describe the finished period. Reading the current frame's log here
            // would compare a period that has only just begun with the counters of the one before.
            const pc::FrameCounters& c = s.machine().last_frame_counters();
            if (log.period >= 2) {
                const explain::CostTable table = explain::cost_table(log);
                // The total takes in every bus operation, the wait's status polls too, since those
                // are port reads like any other.
                EXPECT_EQ(table.total.operations, c.memory_reads + c.memory_writes + c.port_reads + c.port_writes);
                uint64_t by_mark = 0;
                pc::Ticks ticks = 0;
                // The rows by mark must split the operations without gap or overlap, so their sums
                // are checked against figures that do not come from the rows.
                for (const explain::CostRow& r : table.by_mark) {
                    by_mark += r.operations;
                    ticks += r.ticks;
                }
                EXPECT_EQ(by_mark, table.total.operations);
                // The ticks add up to the time of the last operation less the start of the period,
                // as they do when each operation is charged the time since the one before. With a
                // start of 0 and operations at 10, 25 and 40, the shares 10, 15 and 15 make 40.
                // Time after the last operation belongs to no row.
                EXPECT_EQ(ticks, log.ops.back().at - log.start);
                EXPECT_EQ(table.by_band.size(), 18u);

                const explain::BandArithmetic a = explain::band_arithmetic(log, timing);
                EXPECT_TRUE(a.complete);
                EXPECT_EQ(a.busy_ticks, c.busy_ticks) << "period " << log.period;
                // The same figure as --stats prints it.
                char busy[32];
                // The key and the closing comma are part of the text searched for, so a longer
                // number that merely contains these digits cannot match. They take 11 of the 32
                // bytes and the terminator one more, which leaves 20 for the number.
                std::snprintf(busy, sizeof busy, "\"busy_us\":%.1f,", a.busy_us);
                EXPECT_NE(run::stats_json(log.period, timing, c).find(busy), std::string::npos);
                // Everything but the wait's polls is in the arithmetic: the
                // memory operations all, the port writes all.
                EXPECT_EQ(of(a, {OpKind::copy_read, OpKind::plane_read}), c.memory_reads);
                EXPECT_EQ(of(a, {OpKind::copy_write, OpKind::plane_write}), c.memory_writes);
                EXPECT_EQ(of(a, {OpKind::seq_write, OpKind::gc_write, OpKind::crtc_write, OpKind::dac_write,
                                 OpKind::other_write}),
                          c.port_writes);
                // The logged timing's own price is its busy time.
                const auto priced = explain::priced_at_presets(a);
                for (const explain::Priced& p : priced) {
                    // Only the entry for the timing that was logged can be compared exactly,
                    // because this run measured no other preset. Instant is left out of the
                    // comparison.
                    if (p.timing == timing && timing != pc::Timing::instant) {
                        EXPECT_EQ(p.busy_ticks, a.busy_ticks);
                        EXPECT_EQ(p.band_rows, a.band_rows);
                    }
                }
            }
            return ++frames < 6 ? std::optional(Until::next_frame()) : std::nullopt;
        });
    }
}

// Row r has the background showing: a pixel that none of the tube's colours 1
// to 7 (grey levels 8 to 56) gives, or grey exactly where colour 0 is grey.
bool not_busy_grey(const pc::Frame& frame, int row) {
    // The seven greys are built as the frame stores them, and the pixels are compared exactly, so
    // a change in how the palette is widened to eight bits must be made here too.
    std::set<uint32_t> tube;
    for (uint32_t level = 8; level <= 56; level += 8) {
        // A six-bit level becomes eight bits by moving it up two places and repeating its top two
        // bits at the bottom. Level 8 gives 32 | 0 = 32, and level 56 gives 224 | 3 = 227, so the
        // brightest grey in the set is 0xE3E3E3.
        const uint32_t v = level << 2 | level >> 4;
        tube.insert(v << 16 | v << 8 | v);
    }
    for (int x = 0; x < pc::FRAME_WIDTH; ++x) {
        // One pixel outside the set decides the row. The row is not range checked here; the caller
        // first asserts that it lies inside the frame.
        if (!tube.count(frame.pixels[row * pc::FRAME_WIDTH + x])) {
            return true;
        }
    }
    return false;
}

TEST(BandArithmetic, TheBandEndsOnTheRowTheBeamShowsIt) {
    for (pc::Timing timing : {pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb}) {
        SCOPED_TRACE(pc::timing_name(timing));
        pc::Machine machine(timing);
        int checked = 0;
        // The hook needs the stepper and must be installed before the run, so the stepper is an
        // empty optional until emplace fills it. It is declared after the machine it works on, and
        // is therefore destroyed first.
        std::optional<run::Stepper> stepper;
        machine.set_frame_hook([&](const pc::Frame& frame) {
            // Delivered at the retrace that ends period frame.number: the
            // stepper's log is still that period's.
            const run::FrameLog& log = stepper->frame();
            if (frame.number < 2 || log.period != frame.number) {
                return;
            }
            const explain::BandArithmetic a = explain::band_arithmetic(log, timing);
            // An ASSERT in this lambda returns from the hook only, not from the test. A frame left
            // that way is not counted, so it also shows up in the final value of checked.
            ASSERT_TRUE(a.band_known);
            const int rows = a.band_rows;
            ASSERT_GT(rows, 0);
            ASSERT_LT(rows, pc::FRAME_HEIGHT);
            // The two checks together pin the exact row. With band_rows at 3, rows 0, 1 and 2 must
            // be wholly grey and row 3 must show something else; a figure one too high fails the
            // first check and one too low fails the second.
            for (int r = 0; r < rows; ++r) {
                EXPECT_FALSE(not_busy_grey(frame, r)) << "frame " << frame.number << " row " << r;
            }
            EXPECT_TRUE(not_busy_grey(frame, rows)) << "frame " << frame.number << " row " << rows;
            ++checked;
            if (frame.number == 12) {
                // The key press is what ends the run, since the stepper is never asked to stop by
                // itself.
                machine.deliver_scan_code(SPACE_SCAN_CODE);
            }
        });
        // No stop is asked for before the end, so the checking all happens in the frame hook while
        // the program runs through.
        stepper.emplace(machine, Until::end(), [](run::Stepper&) { return Until::end(); });
        EXPECT_EQ(stepper->run(), 0);
        // Frames 2 to 12 make 11. A smaller count means that frames were skipped or given up, a
        // larger one that the program went on after the key.
        EXPECT_EQ(checked, 11);
    }
}

TEST(BandArithmetic, PricesTheSameCountsAtEveryPreset) {
    // Frame 5's counts priced at each preset give that preset's own busy time
    // within the one poll whose start is not in the period.
    std::map<pc::Timing, pc::Ticks> busy;
    std::map<pc::Timing, int> rows;
    // Filled from the isa8 run only. Those counts are then priced for all four presets and
    // compared with what each preset's own run measured, which tests the pricing and not just the
    // adding up.
    std::optional<std::array<explain::Priced, 4>> priced;
    for (pc::Timing timing : TIMINGS) {
        run_with(timing, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
            // Each stop is one frame further on, so the first to pass this test has exactly period
            // 5 as its last complete frame, under each timing.
            if (s.last_frame().period < 5) {
                return Until::next_frame();
            }
            const explain::BandArithmetic a = explain::band_arithmetic(s.last_frame(), timing);
            busy[timing] = a.busy_ticks;
            rows[timing] = a.band_rows;
            if (timing == pc::Timing::isa8) {
                priced = explain::priced_at_presets(a);
            }
            return std::nullopt;
        });
    }
    // Ends the test before the dereference below if the isa8 run never came to its frame.
    ASSERT_TRUE(priced);
    for (const explain::Priced& p : *priced) {
        SCOPED_TRACE(pc::timing_name(p.timing));
        // The allowance is one port access at the price of the preset being compared, so it scales
        // with the timing and is not a fixed number of ticks.
        EXPECT_NEAR(static_cast<double>(p.busy_ticks), static_cast<double>(busy[p.timing]),
                    static_cast<double>(pc::timing_preset(p.timing).port_access));
        // A difference of up to one poll can move the end of the band over a row boundary, hence
        // one row of tolerance.
        EXPECT_NEAR(p.band_rows, rows[p.timing], 1);
    }
    EXPECT_EQ((*priced)[3].band_rows, 0); // instant: no band at all
}

TEST(Details, ALatchedCopyReportsTheBytesAtItsSource) {
    int reads = 0;
    int writes = 0;
    run_with(pc::Timing::isa8, Until::next_mark(marks::MARK_BAND_COPY), [&](run::Stepper& s) -> std::optional<Until> {
        if (s.frame().period < 3) {
            return Until::next_mark(marks::MARK_BAND_COPY);
        }
        const run::FrameLog& log = s.frame();
        // The last entry in the log is the operation that has just been carried out. Display
        // memory and the latches still stand as it left them, which is why the details can be
        // compared with the live machine; an older index could already have been overwritten.
        const explain::Details d = explain::details(log, log.ops.size() - 1);
        const pc::Machine& m = s.machine();
        if (d.event.mark != marks::MARK_BAND_COPY) {
            return Until::operations(1); // the drawer's last operation, before the copy's first
        }
        if (d.event.kind == OpKind::copy_read) {
            ++reads;
            // A failure is added and the run stopped by hand, because gtest's ASSERT macros return
            // nothing and cannot be used in a lambda that returns a value. Going on would
            // dereference an empty source.
            if (!d.source || !d.has_latches) {
                ADD_FAILURE() << d.line;
                return std::nullopt;
            }
            std::string expected = "read page 0x" + std::string(d.source->segment == vga::PAGE_1 ? "A800" : "A000");
            // Searching backwards from position 0 can match only at the very start, so this checks
            // a prefix.
            EXPECT_EQ(d.line.rfind(expected, 0), 0u) << d.line;
            for (int p = 0; p < 4; ++p) {
                // One read loads the latches of all four planes. The reported bytes must agree
                // both with display memory at the source and with the adapter's own latches, so an
                // error in the reported offset is not hidden by copying the latches.
                EXPECT_EQ(d.latches[p], m.plane_byte(p, d.source->offset)) << d.line;
                EXPECT_EQ(d.latches[p], m.latch(p));
            }
            char bytes[32];
            std::snprintf(bytes, sizeof bytes, "latches %02X %02X %02X %02X", d.latches[0], d.latches[1], d.latches[2],
                          d.latches[3]);
            EXPECT_NE(d.line.find(bytes), std::string::npos) << d.line;
        } else if (d.event.kind == OpKind::copy_write) {
            ++writes;
            if (!d.source || !d.destination) {
                ADD_FAILURE() << d.line;
                return std::nullopt;
            }
            // A row is 40 bytes of eight pixels each, so the same column one row down is 40 bytes
            // further on.
            EXPECT_EQ(d.destination->offset, d.source->offset + 40); // a band copy is one row on
            EXPECT_EQ(d.destination->row, d.source->row + 1);
            for (int p = 0; p < 4; ++p) {
                // The write stores the latches, not the CPU byte, so after it each plane at the
                // destination holds what the read before it fetched from the source.
                EXPECT_EQ(m.plane_byte(p, d.destination->offset), d.latches[p]);
            }
            EXPECT_NE(d.line.find("Map Mask 1111"), std::string::npos) << d.line;
        }
        // Goes on one operation at a time, so that each read and each write is examined while its
        // effect is still in place.
        return reads + writes < 400 ? std::optional(Until::operations(1)) : std::nullopt;
    });
    // Equal halves of the 400 show that each read is matched by a write. Each pair moves one byte
    // in each plane, so 200 pairs amount to five rows of 40 bytes.
    EXPECT_EQ(reads, 200);
    EXPECT_EQ(writes, 200);
}

TEST(Details, ADrawerWriteNamesItsMasksAndPixels) {
    int seen = 0;
    run_with(pc::Timing::isa8, Until::next_mark(marks::MARK_DRAWER), [&](run::Stepper& s) -> std::optional<Until> {
        const run::FrameLog& log = s.frame();
        // The check for an empty log must come before anything takes size() - 1, which would wrap
        // round to a huge index.
        if (log.period < 3 || log.ops.empty()) {
            return Until::next_mark(marks::MARK_DRAWER);
        }
        // mark_ops holds how many operations had been logged when each mark was passed. If that
        // equals the present count, nothing has happened since the mark, and the last operation
        // still belongs to the work before it.
        if (s.last_mark()->id == marks::MARK_DRAWER && s.frame().mark_ops.back() == log.ops.size()) {
            return Until::operations(1); // at the drawer's mark: into its operations
        }
        const explain::Details d = explain::details(log, log.ops.size() - 1);
        // The drawer has finished, so the run jumps to the next drawer mark and does not step
        // through the other work one operation at a time.
        if (d.event.mark != marks::MARK_DRAWER) {
            return Until::next_mark(marks::MARK_DRAWER);
        }
        if (d.event.kind == OpKind::plane_write) {
            ++seen;
            const auto cpu = static_cast<uint8_t>(d.event.op.value);
            // Gives the lowest plane the mask enables: 0x04 gives 2, and 0x0F gives 0. For an AND,
            // plane 0 can stand for the rest, since the same pixels are cleared in all four.
            const int plane = std::countr_zero(static_cast<unsigned>(d.map_mask));
            if (d.function == 1) { // AND: the zeros of the CPU byte clear, in every plane
                EXPECT_EQ(d.map_mask, 0x0F);
                // For a CPU byte of 0xF0 the cleared pixels are 0x0F, the right half of the byte.
                EXPECT_EQ(d.pixels_cleared[plane], static_cast<uint8_t>(~cpu));
                EXPECT_NE(d.line.find("AND"), std::string::npos) << d.line;
            } else {
                EXPECT_EQ(d.function, 2) << d.line; // OR: its ones set, in one plane
                EXPECT_EQ(std::popcount(static_cast<unsigned>(d.map_mask)), 1);
                EXPECT_EQ(d.pixels_set[plane], cpu);
                EXPECT_NE(d.line.find(": sets pixel"), std::string::npos) << d.line;
            }
            EXPECT_NE(d.line.find("Bit Mask 11111111"), std::string::npos) << d.line;
            // What the write left in display memory agrees.
            const pc::Machine& m = s.machine();
            for (int p = 0; p < 4; ++p) {
                // Planes outside the Map Mask are skipped, because the write does not touch them.
                // In the others, only the bits reported as set or cleared are tested; the
                // remaining bits keep whatever was there before.
                if (d.map_mask >> p & 1) {
                    const uint8_t now = m.plane_byte(p, d.destination->offset);
                    EXPECT_EQ(now & d.pixels_set[p], d.pixels_set[p]);
                    EXPECT_EQ(now & d.pixels_cleared[p], 0);
                }
            }
        }
        // Only plane writes count towards the 60, though the reads between them are stepped over
        // one by one as well.
        return seen < 60 ? std::optional(Until::operations(1)) : std::nullopt;
    });
    EXPECT_EQ(seen, 60);
}

// A CSV line's fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    // Splits at each comma and knows nothing of quotes. An empty field in the middle is kept, but
    // one at the very end is dropped: a,,b gives three fields and a,b, gives two. The check for 11
    // fields therefore also fails when the last column is empty.
    while (std::getline(in, field, ',')) {
        out.push_back(field);
    }
    return out;
}

TEST(Export, FrameFortyHasARowPerOperationAndTheCountersSums) {
    run_with(pc::Timing::isa8, Until::next_frame(), [&](run::Stepper& s) -> std::optional<Until> {
        // Runs frame by frame until period 40 is complete, so its log and counters can no longer
        // change.
        if (s.last_frame().period < 40) {
            return Until::next_frame();
        }
        const run::FrameLog& log = s.last_frame();
        const pc::FrameCounters& c = s.machine().last_frame_counters();
        const std::string csv = explain::events_csv(log, pc::Timing::isa8);
        std::stringstream in(csv);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "frame,op,kind,address,value,planes,time_us,line,dot,mark,source");
        std::map<std::string, uint64_t> by_kind;
        uint64_t rows = 0;
        while (std::getline(in, line)) {
            const auto f = fields(line);
            // The fields are indexed below, so a short line has to end the run here and not just
            // be reported.
            if (f.size() != 11u) {
                ADD_FAILURE() << line;
                return std::nullopt;
            }
            EXPECT_EQ(f[0], "40");
            // Operations are numbered from 1 within the frame, which is why row n is compared with
            // entry n - 1 of the log.
            EXPECT_EQ(f[1], std::to_string(++rows));
            ++by_kind[f[2]];
            // The effect's own line: control/ or render/, never the adapter's helpers.
            EXPECT_EQ(f[10], explain::source_name(log.ops[rows - 1])) << line;
            EXPECT_TRUE(f[10].starts_with("control/") || f[10].starts_with("render/")) << line;
        }
        EXPECT_EQ(rows, log.ops.size());
        const auto count = [&](std::initializer_list<OpKind> kinds) {
            uint64_t n = 0;
            for (OpKind k : kinds) {
                // Counting goes by the printed name of the kind. A kind that has no rows is
                // inserted with zero, so asking for it does no harm.
                n += by_kind[run::op_kind_name(k)];
            }
            return n;
        };
        EXPECT_EQ(count({OpKind::copy_read, OpKind::plane_read}), c.memory_reads);
        EXPECT_EQ(count({OpKind::copy_write, OpKind::plane_write}), c.memory_writes);
        EXPECT_EQ(count({OpKind::status_read, OpKind::other_read}), c.port_reads);
        // Status reads are part of the port reads above as well, and this separate check catches a
        // poll exported under the other read kind.
        EXPECT_EQ(count({OpKind::status_read}), c.status_reads);
        EXPECT_EQ(
            count({OpKind::seq_write, OpKind::gc_write, OpKind::crtc_write, OpKind::dac_write, OpKind::other_write}),
            c.port_writes);

        const std::string json = explain::events_json(log, pc::Timing::isa8);
        // The opening is compared to the letter, line break included, so any change in the layout
        // of the export shows here.
        EXPECT_EQ(json.rfind("{\"timing\":\"isa8\",\"frames\":[\n{\"frame\":40,\"operations\":[", 0), 0u);
        size_t ops = 0;
        // Each operation's object begins with its op key, so counting that text counts operations.
        // The search resumes one character after each hit.
        for (size_t at = json.find("{\"op\":"); at != std::string::npos; at = json.find("{\"op\":", at + 1)) {
            ++ops;
        }
        EXPECT_EQ(ops, log.ops.size());
        EXPECT_NE(json.find(",\"source\":\"" + explain::source_name(log.ops.back()) + "\"}"), std::string::npos);
        EXPECT_EQ(json.substr(json.size() - 6), "]}\n]}\n");
        return std::nullopt;
    });
}

TEST(Moment, FormatsAndParsesALink) {
    std::string error;
    const auto m = explain::parse_moment("?frame=220&op=3240&timing=vlb&tour=4", error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->frame, 220u);
    EXPECT_EQ(m->op, 3240u);
    EXPECT_EQ(m->timing, pc::Timing::vlb);
    EXPECT_EQ(m->tour, 4);
    // The leading question mark is accepted when read but not written back, and the keys come out
    // in a fixed order.
    EXPECT_EQ(explain::format_moment(*m), "frame=220&op=3240&timing=vlb&tour=4");
    EXPECT_TRUE(explain::parse_moment("frame=3&other=x", error));  // keys of others left alone
    EXPECT_TRUE(explain::parse_moment("frame=1000000000", error)); // the last: the seek shortcut reaches it
    // Refused in the command line's words, the value cut as every refusal cuts it.
    const std::string long_value(100'000, '7');
    const struct {
        std::string query, error;
    } bad[] = {
        {"frame=-1", "frame: '-1' is not a decimal number from 0 to 1000000000"},
        {"frame=1000000001", "frame: '1000000001' is not a decimal number from 0 to 1000000000"},
        {"frame=x", "frame: 'x' is not a decimal number from 0 to 1000000000"},
        {"op=", "op: '' is not a decimal number from 0 to 10000000"},
        {"timing=fast", "timing: 'fast' is not one of isa8, isa16, vlb, instant"},
        {"tour=9", "tour: '9' is not a decimal number from 0 to " + std::to_string(explain::TOUR.size() - 1)},
        {"frame=" + long_value,
         "frame: '" + long_value.substr(0, 63) + "\u2026' is not a decimal number from 0 to 1000000000"},
    };
    // The tour case takes its upper limit from the list itself, but 9 must stay beyond that limit:
    // with ten or more stops it would be accepted. The failure message shows only 20 characters of
    // the query, so the long one does not flood the output.
    for (const auto& c : bad) {
        EXPECT_FALSE(explain::parse_moment(c.query, error)) << c.query.substr(0, 20);
        EXPECT_EQ(error, c.error);
    }
}

TEST(Moment, GoingThereTwiceGivesTheSameMachine) {
    const explain::Moment target{7, 3240, pc::Timing::isa16, -1};
    std::vector<explain::Registers> seen;
    std::vector<pc::FrameCounters> counters;
    for (int run = 0; run < 2; ++run) {
        run_with(target.timing, Until::operations(1), [&](run::Stepper& s) -> std::optional<Until> {
            // From a fresh start the target must always lie ahead. If the steps ever overshot it,
            // this would fail at the first stop past it.
            EXPECT_FALSE(explain::behind(s, target));
            if (!explain::arrived(s, target)) {
                return explain::toward(s, target);
            }
            const explain::Moment here = explain::moment_of(s);
            // The machine's own account of where it stands must read the same as the moment asked
            // for.
            EXPECT_EQ(explain::format_moment(here), explain::format_moment(target));
            seen.push_back(explain::registers(s.machine()));
            counters.push_back(s.machine().counters());
            return std::nullopt;
        });
    }
    // Both runs must have arrived before the saved states are indexed.
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen[0].size(); ++i) {
        // The registers come in the same order each time, so equal positions can be compared, and
        // the block and name say which one differs.
        EXPECT_EQ(seen[0][i].value, seen[1][i].value) << seen[0][i].block << " " << seen[0][i].name;
    }
    EXPECT_EQ(counters[0].memory_writes, counters[1].memory_writes);
    EXPECT_EQ(counters[0].port_writes, counters[1].port_writes);
}

TEST(Moment, AnOpPastItsFrameStopsAtTheStartOfTheNextFrame) {
    // The operation number is far beyond what the frame performs, so the moment can never be
    // arrived at and only passing it can stop the run.
    const explain::Moment target{3, 99999, pc::Timing::isa8, -1};
    uint64_t stopped_in = 0;
    run_with(target.timing, Until::operations(1), [&](run::Stepper& s) -> std::optional<Until> {
        // Both conditions are needed: arrived alone would never become true for this target, and
        // the run would go on past the frame.
        if (!explain::behind(s, target) && !explain::arrived(s, target)) {
            return explain::toward(s, target);
        }
        stopped_in = s.frame().period;
        EXPECT_EQ(s.frame().ops.size(), 1u); // the operation during which the retrace started
        return std::nullopt;
    });
    EXPECT_EQ(stopped_in, target.frame + 1);
}

TEST(LastStep, NamesTheChangedRegisters) {
    explain::Registers before;
    bool stepped = false;
    run_with(pc::Timing::isa8, Until::next_mark(marks::MARK_DRAWER), [&](run::Stepper& s) -> std::optional<Until> {
        if (!stepped) {
            // Marks whose b is 0 are passed over, since the line expected below needs a drawer
            // that begins by changing the function.
            if (s.frame().period < 3 || s.last_mark()->b == 0) {
                return Until::next_mark(marks::MARK_DRAWER); // a shifted drawer starts with the AND function
            }
            // The registers are saved before the two operations and compared after them, so
            // changed describes exactly those two.
            before = explain::registers(s.machine());
            stepped = true;
            return Until::operations(2); // Map Mask (as it was), then the function
        }
        const explain::LastStep step = explain::last_step(s, before, 16);
        const explain::Registers now = explain::registers(s.machine());
        std::set<std::string> changed;
        // The numbers in changed are positions in the register list, so they can look up names in
        // the list read at this stop.
        for (size_t i : step.changed) {
            changed.insert(std::string(now[i].block) + " " + now[i].name);
        }
        EXPECT_TRUE(changed.count("Graphics controller function")) << step.line;
        EXPECT_TRUE(changed.count("Graphics controller index")) << step.line;
        // Map Mask was written, but with the value it already had. A register counts as changed by
        // its value, not because a write reached it.
        EXPECT_FALSE(changed.count("Sequencer Map Mask"));
        // Bits 3 and 4 of the byte choose the function and the low three bits the rotate count:
        // 0x08 gives function 1, which is AND, and rotate 0.
        EXPECT_EQ(step.line,
                  "last operation: Graphics controller Data Rotate/Function Select <- 0x08 (function AND, rotate 0)");
        return std::nullopt;
    });
    // Without this the test would pass if the run ended before the wanted drawer was found.
    EXPECT_TRUE(stepped);
}

TEST(LastStep, ListsTheRecentWritesNewestFirst) {
    bool stepped = false;
    run_with(pc::Timing::isa8, Until::next_mark(marks::MARK_CLEAR), [&](run::Stepper& s) -> std::optional<Until> {
        if (!stepped) {
            if (s.frame().period < 3) {
                return Until::next_mark(marks::MARK_CLEAR);
            }
            stepped = true;
            return Until::operations(11); // Map Mask, then ten bytes of row 0's clear
        }
        // The registers passed as the earlier state are read at this same stop, so the list of
        // changed ones has to be empty.
        const explain::LastStep step = explain::last_step(s, explain::registers(s.machine()), 12);
        EXPECT_TRUE(step.changed.empty());
        EXPECT_EQ(step.writes.size(), 10u);
        for (size_t i = 0; i < step.writes.size(); ++i) {
            EXPECT_EQ(step.writes[i].age, i);
            // The remainder removes the page, as the clear may be on either one. The newest write
            // is byte 9 and the oldest byte 0, so entry i holds byte 9 - i.
            EXPECT_EQ(step.writes[i].offset % 0x8000, 9 - i);
            EXPECT_EQ(step.writes[i].planes, 0x0F);
        }
        return std::nullopt;
    });
    EXPECT_TRUE(stepped);
}

} // namespace

namespace {

// Display memory as the page views show it: each pixel's four plane bits make
// its colour index (plane 0 the lowest bit, bit 7 of a byte the leftmost
// pixel), or one plane's bit is white; `rows` limits the rows written.
TEST(PagePixels, EachPixelIsItsFourPlaneBitsAndRowsLimitsTheRowsWritten) {
    run_with(pc::Timing::isa8, Until::next_mark(marks::MARK_DRAWER), [&](run::Stepper& s) -> std::optional<Until> {
        // After the first mark the run goes on in whole frames, which is quicker, to a time when
        // there is a figure on the page.
        if (s.frame().period < 30) {
            return Until::next_frame();
        }
        const pc::Machine& m = s.machine();
        const std::array<uint32_t, 16> colours = m.index_colours();
        // This comes to 0x8000 + 200 = 0x80C8. A start inside the page shows that the function
        // uses the address it is given and not the beginning of a page.
        constexpr uint16_t START = 0x8000 + 5 * 40; // the second page, from row 5
        // One element more than a frame needs. Its filler value must survive, which shows that
        // nothing is written past the end.
        std::vector<uint32_t> out(pc::FRAME_WIDTH * pc::FRAME_HEIGHT + 1, 0xDEADBEEF);
        // Minus one asks for the colour view, and 0 to 3 for one plane in black and white.
        for (int plane = -1; plane < 4; ++plane) {
            explain::page_pixels(m, START, plane, out.data());
            size_t wrong = 0;
            std::set<uint32_t> seen;
            for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
                for (int x = 0; x < pc::FRAME_WIDTH; ++x) {
                    // The address is kept to 16 bits, so it wraps as offsets in a 64 KB segment
                    // do.
                    const auto address = static_cast<uint16_t>(START + y * 40 + x / 8);
                    int index = 0;
                    for (int p = 0; p < 4; ++p) {
                        // Bit 7 is the leftmost pixel: x = 10 lies in byte 1 of the row, at bit 5.
                        // The plane's number is the weight of its bit in the index.
                        index |= (m.plane_byte(p, address) >> (7 - x % 8) & 1) << p;
                    }
                    const uint32_t expected = plane < 0 ? colours[index] : (index >> plane & 1) ? 0xFFFFFF : 0;
                    const uint32_t got = out[static_cast<size_t>(y) * pc::FRAME_WIDTH + x];
                    // Mismatches are counted and checked once per view, since an expectation for
                    // each pixel could print a message for the whole frame.
                    wrong += got != expected;
                    seen.insert(got);
                }
            }
            EXPECT_EQ(wrong, 0u) << "plane view " << plane;
            if (plane < 0) {
                EXPECT_GT(seen.size(), 1u) << "the figure is drawn";
            }
        }
        EXPECT_EQ(out.back(), 0xDEADBEEF);
        // The views above filled the buffer, so the filler has to be put back before untouched
        // pixels can be recognised.
        std::fill(out.begin(), out.end(), 0xDEADBEEF);
        explain::page_pixels(m, START, -1, out.data(), 1);
        // The last pixel of row 0 must be written and the first of row 1 left alone, which places
        // the limit exactly at the row boundary.
        EXPECT_NE(out[pc::FRAME_WIDTH - 1], 0xDEADBEEF);
        EXPECT_EQ(out[pc::FRAME_WIDTH], 0xDEADBEEF) << "one row only";
        return std::nullopt;
    });
}

} // namespace
