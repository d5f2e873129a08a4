// A write's data path against display memory after it, and pixels' chains back
// through the frame against the figure's structure: a mirrored row comes from
// the mirror's copy of a band, a copied row from its band's row copy, a band's
// first row from its drawer, and every chain ends at a drawer's write, the clear
// or the pattern row, with bits that make the pixel's colour.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "control/effect.hpp"
#include "explain/chain.hpp"

namespace {

using explain::ChainStep;
using run::Until;

// Every memory write of start-up and of frame 3, each checked at the stop right after it.
TEST(DataPath, TheResultIsDisplayMemoryAfterEveryWriteOfEachModeAndFunction) {
    pc::Machine machine(pc::Timing::isa8);
    std::set<std::pair<int, int>> seen; // (write mode, function) of write mode 0, (1, -1) for write mode 1
    size_t copy_notes = 0;
    size_t plane3_notes = 0;
    run::Stepper stepper(machine, Until::operations(1), [&](run::Stepper& s) {
        const run::FrameLog& log = s.frame();
        if (!log.ops.empty() && log.ops.back().kind == pc::BusKind::memory_write) {
            const explain::OpRef last{&log, log.ops.size() - 1};
            const auto path = explain::data_path(s, last);
            EXPECT_TRUE(path);
            if (path) {
                const uint16_t offset = static_cast<uint16_t>(last.op().address - vga::VGA_WINDOW_BASE);
                // The planes written always; the others once the frame's reads have seen them.
                EXPECT_EQ(path->known_after & path->map_mask, path->map_mask);
                if (log.period >= 3) {
                    EXPECT_EQ(path->known_after, 0x0F) << "op " << last.index;
                }
                for (int p = 0; p < 4; ++p) {
                    if (path->known_after >> p & 1) {
                        EXPECT_EQ(path->after[p], s.machine().plane_byte(p, offset))
                            << "plane " << p << " op " << last.index;
                    }
                }
                seen.insert({path->write_mode, path->write_mode ? -1 : path->function});
                for (const std::string& note : explain::data_path_text(*path).notes) {
                    if (note.starts_with("A latched copy")) {
                        ++copy_notes;
                        EXPECT_EQ(path->write_mode, 1);
                        EXPECT_EQ(path->map_mask, 0x0F);
                    } else if (note.starts_with("Plane 3 holds 00")) {
                        ++plane3_notes;
                        EXPECT_EQ(s.machine().plane_byte(3, offset), 0);
                        EXPECT_EQ(s.machine().latch(3), 0);
                    }
                }
            }
        }
        if (log.period <= 3) {
            return Until::operations(1);
        }
        s.deliver_scan_code(SPACE_SCAN_CODE);
        return Until::end();
    });
    EXPECT_EQ(stepper.run(), 0);
    // The pattern row and the clear (replace), a drawer's cut (AND) and colour
    // (OR), and every latched copy.
    EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, -1}}));
    EXPECT_GT(copy_notes, 5000u);
    EXPECT_GT(plane3_notes, 5000u);
}

TEST(DataPath, ADrawersAndWriteCutsTheTubeOutOfTheLatchedBytes) {
    pc::Machine machine(pc::Timing::isa8);
    std::optional<explain::DataPath> found;
    run::Stepper stepper(machine, Until::operations(1), [&](run::Stepper& s) {
        const run::FrameLog& log = s.frame();
        if (log.period >= 3 && !log.ops.empty() && log.ops.back().kind == pc::BusKind::memory_write &&
            log.ops.back().write_mode == 0 && log.ops.back().function == 1) {
            found = explain::data_path(s, {&log, log.ops.size() - 1});
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return Until::end();
        }
        return Until::operations(1);
    });
    EXPECT_EQ(stepper.run(), 0);
    ASSERT_TRUE(found);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(found->latches[p], found->before[p]); // the drawer read the byte just before
        EXPECT_EQ(found->after[p], found->cpu & found->latches[p]);
    }
    const explain::DataPathText text = explain::data_path_text(*found);
    EXPECT_NE(std::find(text.stages.begin(), text.stages.end(), "Bit Mask 11111111: every bit from the function"),
              text.stages.end());
}

uint8_t colour_from(const explain::PixelChain& chain, const pc::Machine& machine) {
    uint8_t colour = 0;
    uint8_t decided = 0;
    for (const explain::ChainLink& l : chain.links) {
        EXPECT_EQ(decided & l.planes, 0) << "a plane decided twice: " << l.text;
        decided |= l.planes;
        if (l.step == ChainStep::pattern_row || l.step == ChainStep::earlier) {
            for (int p = 0; p < 4; ++p) {
                if (l.planes >> p & 1) {
                    colour |= static_cast<uint8_t>((machine.plane_byte(p, l.place.offset) >> (7 - chain.x % 8) & 1)
                                                   << p);
                }
            }
        } else {
            colour |= l.colour_bits;
        }
    }
    EXPECT_EQ(decided, 0x0F);
    return colour;
}

// Runs to the start of frame 6 and checks the figure there.
void at_frame_six(const std::function<void(const run::Stepper&)>& check) {
    pc::Machine machine(pc::Timing::isa8);
    run::Stepper stepper(machine, Until::next_frame(), [&](run::Stepper& s) {
        if (s.frame().period < 6) {
            return Until::next_frame();
        }
        check(s);
        s.deliver_scan_code(SPACE_SCAN_CODE);
        return Until::end();
    });
    EXPECT_EQ(stepper.run(), 0);
}

void check_figure(const run::Stepper& s) {
    const uint16_t page = explain::shown_page(s.machine());
    const run::FrameLog& drawn = s.last_frame();
    // Band 5's drawer: its writes in row 20.
    std::vector<uint32_t> drawer_writes;
    for (size_t i = 0; i < drawn.ops.size(); ++i) {
        const pc::BusOperation& op = drawn.ops[i];
        if (op.kind == pc::BusKind::memory_write && explain::mark_at(drawn, i) == adapter::MARK_DRAWER &&
            explain::page_byte(op.address).row == 20) {
            drawer_writes.push_back(op.address);
        }
    }
    EXPECT_FALSE(drawer_writes.empty());
    // Across each row, the pixels of the figure.
    for (const int y : {100, 22, 20}) {
        for (int x = 0; x < pc::FRAME_WIDTH; x += 3) {
            const explain::PixelChain chain = explain::pixel_chain(s, page, x, y);
            ASSERT_FALSE(chain.links.empty());
            EXPECT_EQ(colour_from(chain, s.machine()), chain.colour) << x << "," << y;
            const explain::ChainLink& end = chain.links.back();
            EXPECT_TRUE(end.step == ChainStep::drawer_write || end.step == ChainStep::clear ||
                        end.step == ChainStep::pattern_row)
                << x << "," << y << ": " << end.text;
            const explain::ChainLink& first = chain.links.front();
            ASSERT_TRUE(first.op);
            const uint8_t first_mark = explain::mark_at(*first.op->log, first.op->index);
            if (y == 100) {
                // Block 6 below the centre is band 10 (rows 40 to 43): row 100 is row 41's copy.
                EXPECT_EQ(first.step, ChainStep::copy_write);
                EXPECT_EQ(first_mark, adapter::MARK_MIRROR);
                ASSERT_GE(chain.links.size(), 2u);
                EXPECT_EQ(chain.links[1].place.row, 41);
            } else if (y == 22) {
                // Band 5's row copy: row 22 from row 21, row 21 from row 20.
                EXPECT_EQ(first.step, ChainStep::copy_write);
                EXPECT_EQ(first_mark, adapter::MARK_BAND_COPY);
                ASSERT_GE(chain.links.size(), 4u);
                EXPECT_EQ(chain.links[1].place.row, 21);
                EXPECT_EQ(chain.links[3].place.row, 20);
            } else {
                const bool drawn_here = std::find(drawer_writes.begin(), drawer_writes.end(),
                                                  vga::VGA_WINDOW_BASE + (page - vga::VGA_SEGMENT) * 16 + 20 * 40 +
                                                      x / 8) != drawer_writes.end();
                if (drawn_here) {
                    // Band 5's tube: its drawer, and behind it only the pattern row or band 4's copy.
                    EXPECT_EQ(first_mark, adapter::MARK_DRAWER) << x;
                } else {
                    // Beside it: band 4's row copy made row 20.
                    EXPECT_EQ(first_mark, adapter::MARK_BAND_COPY) << x;
                }
            }
        }
    }
}

TEST(PixelChain, EndsWhereTheFiguresStructureSaysForAMirroredACopiedAndABandsFirstRow) { at_frame_six(check_figure); }

void check_middle_byte(const run::Stepper& s) {
    const run::FrameLog& drawn = s.last_frame();
    // The drawer's latched copy in row 20: the tube's full byte.
    for (size_t i = 0; i < drawn.ops.size(); ++i) {
        const pc::BusOperation& op = drawn.ops[i];
        const explain::PageByte b = explain::page_byte(op.address);
        if (op.kind == pc::BusKind::memory_write && op.write_mode == 1 &&
            explain::mark_at(drawn, i) == adapter::MARK_DRAWER && b.row == 20) {
            const explain::PixelChain chain = explain::pixel_chain(s, b.segment, b.byte * 8 + 4, 20);
            ASSERT_EQ(chain.links.size(), 3u);
            EXPECT_EQ(chain.links[0].step, ChainStep::copy_write);
            EXPECT_EQ(chain.links[1].step, ChainStep::copy_read);
            EXPECT_EQ(chain.links[1].place.row, 200);
            EXPECT_EQ(chain.links[2].step, ChainStep::pattern_row);
            EXPECT_EQ(explain::source_name(explain::source_line(chain.links[0].op->op())).substr(0, 18),
                      "render/drawers.cpp");
            break;
        }
    }
}

TEST(PixelChain, ABandsMiddleByteComesFromThePatternRow) { at_frame_six(check_middle_byte); }

} // namespace
