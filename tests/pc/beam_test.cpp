// The beam: Input Status #1, the start-address latch, scan-out through the
// attribute palette and the DAC, frame delivery and counters, and the timing
// presets that move the clock.
#include <iterator>
#include <utility>
#include <vector>

#include "vga_test.hpp"

namespace pc_test {
namespace {

constexpr pc::Ticks LINE = pc::TICKS_PER_LINE;
constexpr pc::Ticks DOT = pc::TICKS_PER_DOT;
constexpr pc::Ticks US = pc::TICKS_PER_US;

class BeamTest : public VgaTest {
protected:
    // Line 0 of the CRTC frame in progress began at the mode set plus whole frames.
    void SetUp() override { origin = m.now(); }

    // The status a read returns when its bus cycle ends at `tick`.
    uint8_t status_at(pc::Ticks tick) {
        EXPECT_LE(m.now(), tick - pc::timing_preset(m.timing()).port_access) << "too late to sample there";
        idle_until(tick - pc::timing_preset(m.timing()).port_access);
        return in(INPUT_STATUS_1);
    }

    std::vector<pc::Frame> frames;
    void keep_frames() {
        m.set_frame_hook([this](const pc::Frame& f) { frames.push_back(f); });
    }

    pc::Ticks origin = 0;
};

TEST_F(BeamTest, RetraceBitIsSetExactlyOnLines412And413) {
    for (int frame = 0; frame < 2; ++frame) {
        const pc::Ticks base = origin + frame * pc::TICKS_PER_FRAME;
        for (int line = 0; line < pc::LINES_PER_FRAME; ++line) {
            const bool retrace = line == 412 || line == 413;
            ASSERT_EQ((status_at(base + line * LINE + 400 * DOT) & STATUS_VERTICAL_RETRACE) != 0, retrace)
                << "line " << line;
        }
    }
    // The edges, to the tick; one frame each, as a read takes longer than a tick.
    const std::pair<pc::Ticks, uint8_t> edges[] = {{412 * LINE - 1, 0},
                                                   {412 * LINE, STATUS_VERTICAL_RETRACE},
                                                   {414 * LINE - 1, STATUS_VERTICAL_RETRACE},
                                                   {414 * LINE, 0}};
    for (size_t i = 0; i < std::size(edges); ++i) {
        const pc::Ticks at = origin + static_cast<pc::Ticks>(2 + i) * pc::TICKS_PER_FRAME + edges[i].first;
        EXPECT_EQ(status_at(at) & STATUS_VERTICAL_RETRACE, edges[i].second) << "tick " << edges[i].first;
        EXPECT_EQ(m.now(), at);
    }
}

TEST_F(BeamTest, DisplayInactiveBitCoversHorizontalAndVerticalBlanking) {
    struct Case {
        int line, dot;
        bool inactive;
    };
    const Case cases[] = {{0, 30, false},    {0, 639, false},  {0, 640, true}, {0, 799, true},  {1, 0, false},
                          {399, 639, false}, {399, 640, true}, {400, 0, true}, {412, 10, true}, {448, 799, true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const pc::Ticks at = origin + static_cast<pc::Ticks>(1 + i) * pc::TICKS_PER_FRAME + c.line * LINE + c.dot * DOT;
        EXPECT_EQ((status_at(at) & STATUS_DISPLAY_INACTIVE) != 0, c.inactive) << "line " << c.line << " dot " << c.dot;
    }
}

TEST_F(BeamTest, StartAddressWrittenAfterRetraceStartsShowsFromTheRetraceAfter) {
    // Page 0 holds colour 1 in the first pixel of each row, page 0x8000 colour 2.
    for (int row = 0; row < 200; ++row) {
        poke(static_cast<uint16_t>(40 * row), {0x80, 0, 0, 0});
        poke(static_cast<uint16_t>(0x8000 + 40 * row), {0, 0x80, 0, 0});
    }
    keep_frames();
    const uint32_t blue = 0x0000AA, green = 0x00AA00; // EGA colours 1 and 2
    // Wait for retrace 1, then write the start address just after it began.
    while (!(in(INPUT_STATUS_1)&STATUS_VERTICAL_RETRACE)) {
    }
    reg(CRTC_INDEX, CRTC_START_HIGH, 0x80);
    EXPECT_EQ(m.crtc().latched_start_address, 0);
    m.idle(pc::TICKS_PER_FRAME); // retrace 2: frame 1, still page 0; the latch takes 0x8000
    EXPECT_EQ(m.crtc().latched_start_address, 0x8000);
    m.idle(pc::TICKS_PER_FRAME); // retrace 3: frame 2, page 0x8000
    ASSERT_EQ(frames.size(), 2u);
    for (int row = 0; row < 200; ++row) {
        ASSERT_EQ(frames[0].pixels[row * 320], blue) << row;
        ASSERT_EQ(frames[1].pixels[row * 320], green) << row;
    }
}

TEST_F(BeamTest, FramesAreNumberedFromTheRetracesAfterTheModeSet) {
    std::vector<uint64_t> numbers;
    std::vector<uint64_t> retraces;
    m.set_frame_hook([&](const pc::Frame& f) {
        numbers.push_back(f.number);
        retraces.push_back(m.retraces_since_mode_set());
    });
    m.idle(413 * LINE); // the first retrace closes the partial picture: none delivered
    EXPECT_EQ(m.retraces_since_mode_set(), 1u);
    EXPECT_TRUE(numbers.empty());
    m.idle(3 * pc::TICKS_PER_FRAME);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(retraces, (std::vector<uint64_t>{2, 3, 4}));
    // Text mode ends delivery; a new mode set starts the count again.
    m.bios_set_mode(VIDEO_MODE_TEXT_80X25);
    m.idle(3 * pc::TICKS_PER_FRAME);
    EXPECT_EQ(numbers.size(), 3u);
    m.bios_set_mode(VIDEO_MODE_320X200X16);
    m.idle(2 * pc::TICKS_PER_FRAME);
    EXPECT_EQ(numbers.back(), 1u);
}

TEST_F(BeamTest, EachRowShowsTheDacAsItStoodWhenTheBeamReachedIt) {
    keep_frames();
    m.idle(412 * LINE); // retrace 1; the next CRTC frame becomes frame 1
    const pc::Ticks frame_1 = origin + pc::TICKS_PER_FRAME;
    // Entry 0 turns red at a moment inside line 2 * 50 + 1: rows 0-50 stay black.
    idle_until(frame_1 + 101 * LINE + 300 * DOT - 4 * US);
    out(DAC_WRITE_INDEX, 0);
    out(DAC_DATA, 63);
    out(DAC_DATA, 0);
    out(DAC_DATA, 0);
    // Blue comes up exactly at the start of line 2 * 120: the row sampled at that
    // tick, before the write completes, is still red.
    idle_until(frame_1 + 240 * LINE - 4 * US);
    out(DAC_WRITE_INDEX, 0);
    out(DAC_DATA, 63);
    out(DAC_DATA, 0);
    out(DAC_DATA, 63);
    m.idle(pc::TICKS_PER_FRAME);
    ASSERT_FALSE(frames.empty());
    const pc::Frame& f = frames[0];
    ASSERT_EQ(f.number, 1u);
    for (int row = 0; row < 200; ++row) {
        const uint32_t expected = row <= 50 ? 0x000000 : row <= 120 ? 0xFF0000 : 0xFF00FF;
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(f.pixels[row * 320 + x], expected) << "row " << row << " x " << x;
        }
    }
}

TEST_F(BeamTest, PixelsGoThroughTheAttributePaletteAndWidenTo8Bits) {
    // Row 0: pixels 0-15 of colours 0-15, two bytes of eight pixels.
    Planes left{}, right{};
    for (int x = 0; x < 8; ++x) {
        for (int p = 0; p < 4; ++p) {
            left[p] |= static_cast<uint8_t>(((x >> p) & 1) << (7 - x));
            right[p] |= static_cast<uint8_t>((((x + 8) >> p) & 1) << (7 - x));
        }
    }
    poke(0, left);
    poke(1, right);
    // 64 DAC entries: entry 0-15 and 16-23 get a recognisable level each.
    out(DAC_WRITE_INDEX, 0);
    for (int e = 0; e < 24; ++e) {
        out(DAC_DATA, static_cast<uint8_t>(e * 2));
        out(DAC_DATA, static_cast<uint8_t>(63 - e));
        out(DAC_DATA, static_cast<uint8_t>(e));
    }
    keep_frames();
    m.idle(3 * pc::TICKS_PER_FRAME);
    ASSERT_EQ(frames.size(), 2u);
    const auto widen = [](int v) { return static_cast<uint32_t>(v << 2 | v >> 4); };
    for (int colour = 0; colour < 16; ++colour) {
        const int e = colour < 8 ? colour : colour + 8; // mode 0x0D: 8-15 show DAC 16-23
        const uint32_t expected = widen(e * 2) << 16 | widen(63 - e) << 8 | widen(e);
        EXPECT_EQ(frames[1].pixels[colour], expected) << colour;
    }
    // All 64 levels widen with their top bits repeated.
    for (int v = 0; v < 64; ++v) {
        out(DAC_WRITE_INDEX, 0);
        out(DAC_DATA, static_cast<uint8_t>(v));
        out(DAC_DATA, 0);
        out(DAC_DATA, 0);
        frames.clear();
        m.idle(2 * pc::TICKS_PER_FRAME);
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_EQ(frames[1].pixels[16], widen(v) << 16) << v; // colour 0
    }
    EXPECT_EQ(widen(63), 0xFFu);
}

TEST_F(BeamTest, EveryFrameShowsMemoryAndColoursAsTheyAreThen) {
    // A still page seen over frames in which only the DAC changes, back and forth,
    // then only memory, then a mode set: each frame must be what a fresh scan gives.
    keep_frames();
    m.idle(412 * LINE + 10 * US); // just after retrace 1
    const auto set_colour_0 = [&](uint8_t red) {
        out(DAC_WRITE_INDEX, 0);
        out(DAC_DATA, red);
        out(DAC_DATA, 0);
        out(DAC_DATA, 0);
    };
    struct Step {
        uint8_t red;
        uint8_t plane_0; // of every byte of row 7
        uint32_t row_0, row_7;
    };
    const uint32_t red = 0xFF0000, dark = 0x820000, blue = 0x0000AA; // 63, 32, EGA 1
    const Step steps[] = {{0, 0x00, 0, 0},       {63, 0x00, red, red},   {0, 0x00, 0, 0},
                          {63, 0x00, red, red},  {32, 0x00, dark, dark}, {63, 0x00, red, red},
                          {63, 0xFF, red, blue}, {63, 0x00, red, red},   {0, 0xFF, 0, blue}};
    for (const Step& step : steps) {
        set_colour_0(step.red);
        for (int c = 0; c < 40; ++c) {
            poke(static_cast<uint16_t>(7 * 40 + c), {step.plane_0, 0, 0, 0});
        }
        frames.clear();
        m.idle(pc::TICKS_PER_FRAME);
        ASSERT_EQ(frames.size(), 1u);
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(frames[0].pixels[x], step.row_0) << int(step.red) << " x " << x;
            ASSERT_EQ(frames[0].pixels[7 * 320 + x], step.row_7) << int(step.red) << " x " << x;
        }
    }
    m.bios_set_mode(VIDEO_MODE_320X200X16); // clears memory, default palette: all black again
    frames.clear();
    m.idle(3 * pc::TICKS_PER_FRAME);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().pixels[7 * 320], 0u);
}

TEST_F(BeamTest, EachFrameSaysWhichColumnsChangedSinceTheFrameBefore) {
    // Outside the columns a frame names, its pixels must be the previous frame's:
    // front ends redraw only those columns.
    keep_frames();
    m.idle(412 * LINE + 10 * US); // just after retrace 1
    const auto next_frame = [&] {
        frames.clear();
        m.idle(pc::TICKS_PER_FRAME);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? pc::Frame{} : frames[0];
    };
    pc::Frame before = next_frame();
    EXPECT_EQ(before.changes_since, 0u); // the first after the mode set: nothing to go by
    const auto check = [&](const pc::Frame& after, const char* what) {
        ASSERT_EQ(after.changes_since, before.number) << what;
        for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
            const pc::Frame::Columns c = after.changed[static_cast<size_t>(y)];
            for (int x = 0; x < pc::FRAME_WIDTH; ++x) {
                if (x < c.begin || x >= c.end) {
                    ASSERT_EQ(after.pixels[static_cast<size_t>(y * 320 + x)],
                              before.pixels[static_cast<size_t>(y * 320 + x)])
                        << what << ": row " << y << " x " << x;
                }
            }
        }
        before = after;
    };

    pc::Frame after = next_frame(); // nothing changed
    check(after, "still");
    for (const auto& c : after.changed) {
        EXPECT_EQ(c.begin, c.end);
    }
    poke(7 * 40 + 5, {0xFF, 0, 0, 0}); // row 7, pixels 40-47
    after = next_frame();
    check(after, "one byte");
    EXPECT_EQ(after.changed[7].begin, 40);
    EXPECT_EQ(after.changed[7].end, 48);
    EXPECT_EQ(after.changed[8].begin, after.changed[8].end);
    out(DAC_WRITE_INDEX, 1); // colour 1 everywhere it shows
    out(DAC_DATA, 63);
    out(DAC_DATA, 0);
    out(DAC_DATA, 0);
    after = next_frame();
    check(after, "colours");
    EXPECT_EQ(after.changed[0].begin, 0);
    EXPECT_EQ(after.changed[0].end, 320);

    m.bios_set_mode(VIDEO_MODE_320X200X16); // numbering starts again: nothing known of the first frame
    frames.clear();
    m.idle(3 * pc::TICKS_PER_FRAME);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().changes_since, 0u);
}

TEST_F(BeamTest, ScanOutWrapsWithinThe64KiBPlanes) {
    reg(CRTC_INDEX, CRTC_START_HIGH, 0xFF);
    reg(CRTC_INDEX, CRTC_START_LOW, 0xF0); // 0xFFF0: row 0 runs over the end to address 0x0017
    poke(0xFFF0, {0xFF, 0, 0, 0});
    poke(0x0000, {0, 0xFF, 0, 0});
    keep_frames();
    m.idle(3 * pc::TICKS_PER_FRAME);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1].pixels[0], 0x0000AAu);      // colour 1 at 0xFFF0
    EXPECT_EQ(frames[1].pixels[16 * 8], 0x00AA00u); // colour 2 at 0x0000, byte 16 of row 0
}

TEST_F(BeamTest, CountersCoverOnePeriodFromRetraceToRetrace) {
    std::vector<pc::FrameCounters> periods;
    m.set_frame_hook([&](const pc::Frame&) { periods.push_back(m.last_frame_counters()); });
    m.idle(412 * LINE); // retrace 1
    m.idle(100 * US);   // busy for 100 us
    m.read_memory(VGA_SEGMENT, 0);
    m.write_memory(VGA_SEGMENT, 0, 0);
    m.write_memory(VGA_SEGMENT, 1, 0);
    out(0x80, 0); // a port nobody decodes
    m.out_word(SEQ_INDEX, indexed_word(SEQ_MAP_MASK, MAP_MASK_ALL));
    in(KEYBOARD_DATA);
    in(INPUT_STATUS_1); // the first poll after the work: busy until here
    in(INPUT_STATUS_1);
    idle_until(origin + pc::TICKS_PER_FRAME + 412 * LINE); // retrace 2
    ASSERT_EQ(periods.size(), 1u);
    const pc::FrameCounters& c = periods[0];
    EXPECT_EQ(c.memory_reads, 1u);
    EXPECT_EQ(c.memory_writes, 2u);
    EXPECT_EQ(c.port_writes, 2u);
    EXPECT_EQ(c.port_reads, 3u);
    EXPECT_EQ(c.status_reads, 2u);
    EXPECT_EQ(c.busy_ticks, 100 * US + 8 * US); // 1 + 2 + 1 + 2 + 1 accesses of 1 us, and the poll's own
    EXPECT_EQ(m.counters().memory_reads, 0u);
}

// A wait for retrace that an inspector starts watching halfway: every poll from
// then on is reported, with the time and status a poll would have, and none
// after it stops watching. Polls that nobody watches are counted all the same.
TEST_F(BeamTest, AnObserverSetDuringAWaitSeesEachPollFromThenOn) {
    struct Polls : pc::BusObserver {
        std::vector<pc::BusOperation> seen;
        void bus_operation(const pc::BusOperation& op) override { seen.push_back(op); }
    } polls;
    m.read_memory(VGA_SEGMENT, 0); // work, so that the first poll ends the period's busy time
    for (int i = 0; i < 50; ++i) {
        in(INPUT_STATUS_1);
    }
    m.set_observer(&polls);
    std::vector<std::pair<pc::Ticks, uint8_t>> expected;
    for (int i = 0; i < 40; ++i) { // across a change of the display-inactive bit
        const uint8_t status = in(INPUT_STATUS_1);
        expected.emplace_back(m.now(), status);
    }
    m.set_observer(nullptr);
    for (int i = 0; i < 10; ++i) {
        in(INPUT_STATUS_1);
    }
    ASSERT_EQ(polls.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(polls.seen[i].kind, pc::BusKind::port_read);
        EXPECT_EQ(polls.seen[i].address, INPUT_STATUS_1);
        EXPECT_EQ(polls.seen[i].at, expected[i].first);
        EXPECT_EQ(polls.seen[i].value, expected[i].second);
    }
    EXPECT_NE(expected.front().second, expected.back().second);
    EXPECT_EQ(m.counters().status_reads, 100u);
    EXPECT_EQ(m.counters().port_reads, 100u);
}

// The timing presets' costs, seen on the clock.
TEST(TimingTest, EachPresetChargesItsCostsPerAccess) {
    struct Case {
        pc::Timing timing;
        double read_us, write_us, port_us;
    };
    const Case cases[] = {{pc::Timing::isa8, 1.0, 1.0, 1.0},
                          {pc::Timing::isa16, 0.6, 0.35, 1.0},
                          {pc::Timing::vlb, 0.1, 0.1, 0.3},
                          {pc::Timing::instant, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(pc::timing_name(c.timing));
        pc::Machine m(c.timing);
        m.bios_set_mode(VIDEO_MODE_320X200X16);
        const auto ticks = [](double us) { return static_cast<pc::Ticks>(us * pc::TICKS_PER_US + 0.5); };
        pc::Ticks t = m.now();
        m.read_memory(VGA_SEGMENT, 0);
        EXPECT_EQ(m.now() - t, ticks(c.read_us));
        t = m.now();
        m.write_memory(VGA_SEGMENT, 0, 0);
        EXPECT_EQ(m.now() - t, ticks(c.write_us));
        t = m.now();
        m.read_memory(0xB800, 0); // outside the window: on the bus all the same
        m.write_memory(0xB800, 0, 0);
        EXPECT_EQ(m.now() - t, ticks(c.read_us) + ticks(c.write_us));
        t = m.now();
        m.out_byte(SEQ_INDEX, SEQ_MAP_MASK);
        m.in_byte(KEYBOARD_DATA);
        EXPECT_EQ(m.now() - t, 2 * ticks(c.port_us));
        t = m.now();
        m.out_word(SEQ_INDEX, indexed_word(SEQ_MAP_MASK, MAP_MASK_ALL));
        EXPECT_EQ(m.now() - t, 2 * ticks(c.port_us));
        t = m.now();
        m.bios_set_mode(VIDEO_MODE_320X200X16);
        m.set_interrupts_enabled(false);
        EXPECT_EQ(m.now(), t);
        EXPECT_EQ(pc::timing_from_name(pc::timing_name(c.timing)), c.timing);
    }
    EXPECT_FALSE(pc::timing_from_name("isa32").has_value());
    EXPECT_FALSE(pc::timing_from_name("").has_value());
    EXPECT_FALSE(pc::timing_from_name("ISA8").has_value());
}

TEST(TimingTest, UnderInstantAStatusReadLastsUntilTheRetraceBitChanges) {
    pc::Machine m(pc::Timing::instant);
    m.bios_set_mode(VIDEO_MODE_320X200X16);
    const pc::Ticks origin = m.now();
    m.out_byte(SEQ_INDEX, SEQ_MAP_MASK);
    m.read_memory(VGA_SEGMENT, 0);
    EXPECT_EQ(m.now(), origin); // nothing else costs time

    EXPECT_EQ(m.in_byte(INPUT_STATUS_1) & STATUS_VERTICAL_RETRACE, 0); // sampled at line 0 ...
    EXPECT_EQ(m.now(), origin + 412 * LINE);                           // ... and over when the retrace starts
    EXPECT_EQ(m.retraces_since_mode_set(), 1u);
    EXPECT_EQ(m.in_byte(INPUT_STATUS_1) & STATUS_VERTICAL_RETRACE, STATUS_VERTICAL_RETRACE);
    EXPECT_EQ(m.now(), origin + 414 * LINE);
    EXPECT_EQ(m.in_byte(INPUT_STATUS_1) & STATUS_VERTICAL_RETRACE, 0);
    EXPECT_EQ(m.now(), origin + pc::TICKS_PER_FRAME + 412 * LINE);

    // A wait for retrace therefore ends, at a retrace start.
    int polls = 0;
    while (!(m.in_byte(INPUT_STATUS_1) & STATUS_VERTICAL_RETRACE)) {
        ++polls;
    }
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(m.retraces_since_mode_set(), 2u);
}

} // namespace
} // namespace pc_test
