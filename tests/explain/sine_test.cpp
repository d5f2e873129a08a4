// The sine and the mirror as the panel shows them, against what each drawer and
// each mirror copy really did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/effect.hpp"
#include "explain/explain.hpp"
#include "explain/pictures.hpp"
#include "render/render.hpp"

namespace {

using run::Until;

TEST(Sine, EachBandsEntryXAndDrawerAreTheDrawersOwn) {
    pc::Machine machine(pc::Timing::isa16);
    int checked = 0;
    run::Stepper stepper(machine, Until::next_mark(marks::MARK_BAND_COPY), [&](run::Stepper& s) {
        const run::FrameLog& log = s.frame();
        if (log.period > 41) {
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return Until::end();
        }
        if (log.period < 40) {
            return Until::next_mark(marks::MARK_BAND_COPY);
        }
        // The drawer of this band has just run.
        const explain::SineView v = explain::sine_view(s);
        const pc::Mark& drawer = log.marks[log.marks.size() - 2];
        EXPECT_EQ(drawer.id, marks::MARK_DRAWER);
        EXPECT_EQ(v.band, drawer.a);
        const explain::SineBand& b = v.bands[v.band];
        EXPECT_EQ(v.phase, log.marks[0].a); // the frame start's
        EXPECT_EQ(v.phase, explain::phase_of_frame(log.period));
        EXPECT_EQ(b.entry, v.phase / 4 + 4 * b.band);
        EXPECT_EQ(b.shift, drawer.b);
        EXPECT_EQ(b.x, explain::position_curve()[b.entry]);
        // The drawer's first write lands on byte byte_column of the band's row.
        for (size_t i = log.mark_ops[log.marks.size() - 2]; i < log.ops.size(); ++i) {
            if (log.ops[i].kind == pc::BusKind::memory_write) {
                EXPECT_EQ((log.ops[i].address - 0xA0000) % 0x8000, 160u * b.band + b.byte_column);
                break;
            }
        }
        EXPECT_NE(v.text.find("x = " + std::to_string(b.byte_column) + " x 8 + " + std::to_string(b.shift) + " = " +
                              std::to_string(b.x)),
                  std::string::npos)
            << v.text;
        ++checked;
        return Until::next_mark(marks::MARK_BAND_COPY);
    });
    stepper.run();
    EXPECT_EQ(checked, 2 * 18);
}

TEST(Sine, TheCurveIsThePositionTablesTwoPeriods) {
    const std::vector<int> x = explain::position_curve();
    ASSERT_EQ(x.size(), 1024u);
    EXPECT_EQ(x[0], 153);
    EXPECT_EQ(x[128], 305);
    EXPECT_EQ(x[384], 1);
    EXPECT_EQ(x[512], 152);
}

TEST(Mirror, EachArrowIsACopyTheMirrorMakesInItsOrder) {
    pc::Machine machine(pc::Timing::isa8);
    int copies_seen = 0;
    run::Stepper stepper(machine, Until::next_mark(marks::MARK_MIRROR), [&](run::Stepper& s) {
        const explain::SineView v = explain::sine_view(s);
        if (!v.mirror_started || s.frame().period < 10) {
            return Until::next_mark(marks::MARK_MIRROR);
        }
        // After each 320 operations (160 read/write pairs), one more block is copied:
        // arrow j's rows equal band 16 - j's.
        EXPECT_EQ(v.mirror_copies, copies_seen);
        const uint16_t base = (s.machine().crtc().start_address);
        for (int j = 0; j < copies_seen; ++j) {
            const explain::MirrorArrow a = explain::mirror_arrows()[j];
            EXPECT_EQ(a.band, 16 - j);
            bool same = true;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 40; ++c) {
                    for (int p = 0; p < 4; ++p) {
                        same &= s.machine().plane_byte(p, static_cast<uint16_t>(base + 40 * (a.block_row + r) + c)) ==
                                s.machine().plane_byte(p, static_cast<uint16_t>(base + 40 * (a.band_row + r) + c));
                    }
                }
            }
            EXPECT_TRUE(same) << "block " << j;
        }
        if (++copies_seen > 17) {
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return Until::end();
        }
        return Until::operations(320);
    });
    stepper.run();
    EXPECT_EQ(copies_seen, 18);
}

// The picture both inspectors show, held to the model at each drawer of a frame
// and after each copy of its mirror: the band in hand's dot where its entry and
// x put it, the other bands' dots, each arrow's tip in the colour of how far
// the mirror has got, and the blocks on the right as display memory holds them.
TEST(SinePicture, ShowsTheBandInHandAndEachMirrorCopyAsFarAsItHasRun) {
    pc::Machine machine(pc::Timing::isa8);
    std::vector<uint32_t> picture(static_cast<size_t>(explain::SINE_WIDTH) * explain::SINE_HEIGHT);
    const auto at = [&](explain::SinePoint p) { return picture[static_cast<size_t>(p.y) * explain::SINE_WIDTH + p.x]; };
    int moments = 0;
    std::vector<int> copies_seen;
    uint16_t phase_before = 0;
    run::Stepper stepper(machine, Until::next_frame(), [&](run::Stepper& s) {
        const uint64_t period = s.frame().period;
        if (period == 48) {
            phase_before = explain::sine_view(s).phase;
        }
        if (period > 49) {
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return Until::end();
        }
        if (period < 49) {
            return Until::next_frame();
        }
        const explain::SineView v = explain::sine_view(s);
        EXPECT_EQ(v.phase, (phase_before + 12) % 2048) << "the phase moves 3 entries a frame";
        explain::sine_picture(s, v, picture.data());
        ++moments;
        const explain::SineBand& now = v.bands[v.band];
        EXPECT_EQ(at(explain::zoom_point(v, now.entry, now.x)), explain::SINE_NOW);
        EXPECT_EQ(at(explain::table_point(now.entry, now.x)), explain::SINE_NOW);
        for (const explain::SineBand& b : v.bands) {
            if (b.band != v.band) {
                EXPECT_EQ(at(explain::zoom_point(v, b.entry, b.x)), explain::SINE_BAND) << "band " << b.band;
            }
        }
        EXPECT_NE(v.text.find("band " + std::to_string(v.band) + " reads entry"), std::string::npos) << v.text;
        EXPECT_NE(v.curve_text.find("band " + std::to_string(v.band) + "'s is the bright one"), std::string::npos);
        int made = 0;
        for (const explain::MirrorArrow& a : explain::mirror_arrows()) {
            const uint32_t tip = at(explain::arrow_ends(a).second);
            EXPECT_EQ(tip, explain::arrow_colour(v, a)) << "arrow " << a.block;
            made += tip == explain::SINE_BAND;
        }
        EXPECT_EQ(made, v.mirror_copies);
        EXPECT_NE(v.mirror_text.find(std::to_string(v.mirror_copies) + " of 17 copied"), std::string::npos);
        if (v.mirror_started) {
            copies_seen.push_back(v.mirror_copies);
            // Block j's rows on the right are the page's rows 75 + 4j on: its first pixel as the page has it.
            const uint16_t drawn = s.machine().crtc().start_address;
            std::vector<uint32_t> page(static_cast<size_t>(pc::FRAME_WIDTH) * explain::MIRROR_ROWS);
            explain::page_pixels(s.machine(), drawn, -1, page.data(), explain::MIRROR_ROWS);
            for (int j = 0; j < v.mirror_copies; ++j) {
                const int row = 75 + 4 * j;
                for (int x = 0; x < 160; x += 17) {
                    EXPECT_EQ(
                        picture[static_cast<size_t>(explain::MIRROR_TOP + 2 * row) * explain::SINE_WIDTH + 344 + x],
                        page[static_cast<size_t>(row) * pc::FRAME_WIDTH + 2 * x]);
                }
            }
            if (v.mirror_copies == 17) {
                return Until::next_frame();
            }
            return Until::operations(320);
        }
        return Until::next_mark(v.band == 17 ? marks::MARK_MIRROR : marks::MARK_DRAWER);
    });
    stepper.run();
    EXPECT_EQ(moments, 1 + 18 + 18); // the frame's start, each drawer, the mirror's start and each copy
    ASSERT_FALSE(copies_seen.empty());
    EXPECT_EQ(copies_seen.back(), 17);
}

} // namespace
