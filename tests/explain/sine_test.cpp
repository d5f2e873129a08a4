// The sine and the mirror as the panel shows them, against what each drawer and
// each mirror copy really did.
#include <gtest/gtest.h>

#include "control/effect.hpp"
#include "explain/explain.hpp"
#include "render/render.hpp"

namespace {

using run::Until;

TEST(Sine, EachBandsEntryXAndDrawerAreTheDrawersOwn) {
    pc::Machine machine(pc::Timing::isa16);
    int checked = 0;
    run::Stepper stepper(machine, Until::next_mark(adapter::MARK_BAND_COPY), [&](run::Stepper& s) {
        const run::FrameLog& log = s.frame();
        if (log.period > 41) {
            s.deliver_scan_code(SPACE_SCAN_CODE);
            return Until::end();
        }
        if (log.period < 40) {
            return Until::next_mark(adapter::MARK_BAND_COPY);
        }
        // The drawer of this band has just run.
        const explain::SineView v = explain::sine_view(s);
        const pc::Mark& drawer = log.marks[log.marks.size() - 2];
        EXPECT_EQ(drawer.id, adapter::MARK_DRAWER);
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
        return Until::next_mark(adapter::MARK_BAND_COPY);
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
    run::Stepper stepper(machine, Until::next_mark(adapter::MARK_MIRROR), [&](run::Stepper& s) {
        const explain::SineView v = explain::sine_view(s);
        if (!v.mirror_started || s.frame().period < 10) {
            return Until::next_mark(adapter::MARK_MIRROR);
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

} // namespace
