// Display memory: the latches, the four write modes, the read modes, the window's
// edges and the block copy.
#include <vector>

#include "vga_test.hpp"

namespace pc_test {
namespace {

using MemoryTest = VgaTest;

// These serve as both CPU data and bit masks; 0x00 and 0xFF cover the two ends, where the mask
// lets nothing or everything through.
constexpr uint8_t PATTERNS[] = {0x00, 0xFF, 0x0F, 0xF0, 0xA5, 0x5A, 0x81, 0x3C};
// The last two sets give every plane a different byte, so a result taken from the wrong plane's
// latch shows.
constexpr Planes LATCH_PATTERNS[] = {
    {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x0F, 0xF0, 0x33, 0xCC}, {0xA5, 0x5A, 0x81, 0x7E}};

// The expected result of the function field, worked out apart from the machine; 0 passes the data
// through unchanged.
uint8_t apply(int function, uint8_t data, uint8_t latch) {
    switch (function) {
    case 1: return data & latch;
    case 2: return data | latch;
    case 3: return data ^ latch;
    default: return data;
    }
}

TEST_F(MemoryTest, WriteMode0CombinesDataAndLatchByFunctionUnderBitMask) {
    constexpr uint16_t at = 0x1234;
    for (int function = 0; function < 4; ++function) {
        // The function sits above the three rotate bits, so shifting by 3 leaves the rotate count
        // at 0 and the data arrives unrotated.
        reg(GC_INDEX, GC_DATA_ROTATE, static_cast<uint8_t>(function << 3));
        for (const Planes& latch : LATCH_PATTERNS) {
            for (const uint8_t data : PATTERNS) {
                for (const uint8_t bit_mask : PATTERNS) {
                    reg(GC_INDEX, GC_BIT_MASK, bit_mask);
                    load_latches(latch);
                    poke(at, {0x11, 0x22, 0x44, 0x88}); // what was there is not used
                    m.write_memory(VGA_SEGMENT, at, data);
                    const Planes got = peek(at);
                    for (int p = 0; p < 4; ++p) {
                        const uint8_t mixed = apply(function, data, latch[p]);
                        // Mask bits at 1 take the mixed byte, those at 0 the latch. With XOR, data
                        // 0xA5, latch 0x0F and mask 0xF0: mixed is 0xAA, which gives 0xA0, and the
                        // latch gives 0x0F, so 0xAF is stored.
                        const uint8_t expected = static_cast<uint8_t>((mixed & bit_mask) | (latch[p] & ~bit_mask));
                        ASSERT_EQ(got[p], expected) << "function " << function << " plane " << p << " data "
                                                    << int(data) << " mask " << int(bit_mask);
                    }
                }
            }
        }
    }
}

TEST_F(MemoryTest, MapMaskPicksThePlanesEveryWriteModeReaches) {
    constexpr Planes before = {0x11, 0x22, 0x44, 0x88};
    // Differs from the old byte in each plane, so a plane that was written can be told from one
    // that was kept.
    constexpr Planes latch = {0xC3, 0x3C, 0x96, 0x69};
    for (uint8_t mode = 0; mode < 4; ++mode) {
        reg(GC_INDEX, GC_MODE, mode);
        for (uint8_t map_mask = 0; map_mask < 16; ++map_mask) {
            reg(SEQ_INDEX, SEQ_MAP_MASK, map_mask);
            load_latches(latch);
            poke(0x0100, before);
            m.write_memory(VGA_SEGMENT, 0x0100, 0xFF);
            const Planes got = peek(0x0100);
            for (int p = 0; p < 4; ++p) {
                // A plane whose bit is clear must keep its old byte in all four modes. For open
                // planes only mode 1 is checked here, because its result is simply the latch; the
                // other modes have their own tests.
                if (!(map_mask & (1 << p))) {
                    ASSERT_EQ(got[p], before[p]) << "mode " << int(mode) << " mask " << int(map_mask) << " plane " << p;
                } else if (mode == 1) {
                    ASSERT_EQ(got[p], latch[p]) << "mask " << int(map_mask) << " plane " << p;
                }
            }
        }
    }
}

// If XOR and the bit mask did apply, latch 0xFF with data 0xFF would store 0xF0 instead of 0xFF,
// so the settings below would show up in the result.
TEST_F(MemoryTest, WriteMode1StoresTheLatchesWhateverTheDataFunctionOrBitMask) {
    reg(GC_INDEX, GC_MODE, GC_WRITE_MODE_1);
    reg(GC_INDEX, GC_DATA_ROTATE, GC_FUNCTION_XOR); // ignored
    reg(GC_INDEX, GC_BIT_MASK, 0x0F);               // ignored
    for (const Planes& latch : LATCH_PATTERNS) {
        for (const uint8_t data : PATTERNS) {
            load_latches(latch);
            m.write_memory(VGA_SEGMENT, 0x4000, data);
            ASSERT_EQ(peek(0x4000), latch);
        }
    }
}

TEST_F(MemoryTest, ReadThenWriteInMode1CopiesAllFourPlanes) {
    reg(GC_INDEX, GC_MODE, GC_WRITE_MODE_1);
    poke(0x0010, {0x12, 0x34, 0x56, 0x78});
    // The target starts as all ones, so a plane the copy missed would stand out.
    poke(0x0038, {0xFF, 0xFF, 0xFF, 0xFF});
    // The inner read finishes before the write starts, and it is what fills the latches. The byte
    // it returns holds one plane only, and mode 1 ignores it. The target is 0x28 bytes on, one
    // 40-byte row lower.
    m.write_memory(VGA_SEGMENT, 0x0038, m.read_memory(VGA_SEGMENT, 0x0010));
    EXPECT_EQ(peek(0x0038), (Planes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(peek(0x0010), (Planes{0x12, 0x34, 0x56, 0x78}));
}

// The expected bytes contain no latch bits, so this test relies on the fixture starting in write
// mode 0 with the bit mask and map mask fully open.
TEST_F(MemoryTest, WriteMode0RotatesDataAndTakesSetResetOnEnabledPlanes) {
    for (uint8_t rotate = 0; rotate < 8; ++rotate) {
        reg(GC_INDEX, GC_DATA_ROTATE, rotate);
        for (uint8_t enable = 0; enable < 16; ++enable) {
            reg(GC_INDEX, GC_ENABLE_SET_RESET, enable);
            for (const uint8_t set_reset : {0x00, 0x05, 0x0A, 0x0F}) {
                reg(GC_INDEX, GC_SET_RESET, set_reset);
                m.write_memory(VGA_SEGMENT, 0x2000, 0x81);
                // Rotates right: the bits that fall off the low end come back at the top, and the
                // cast drops the rest. For a rotate of 1, 0x40 | 0x4080 is 0x40C0, cut to 0xC0. A
                // rotate of 0 also works, since the shift by 8 is done in int.
                const uint8_t rotated = static_cast<uint8_t>(0x81 >> rotate | 0x81 << (8 - rotate));
                const Planes got = peek(0x2000);
                for (int p = 0; p < 4; ++p) {
                    // A set/reset bit counts only where its enable bit is set. With enable 0x01
                    // and set/reset 0x05, plane 0 becomes 0xFF while plane 2 still gets the
                    // rotated data.
                    const uint8_t expected = (enable & (1 << p)) ? ((set_reset & (1 << p)) ? 0xFF : 0x00) : rotated;
                    ASSERT_EQ(got[p], expected) << "rotate " << int(rotate) << " enable " << int(enable)
                                                << " set/reset " << int(set_reset) << " plane " << p;
                }
            }
        }
    }
}

TEST_F(MemoryTest, WriteModes2And3ColourFromTheCpuByteOrSetReset) {
    constexpr Planes latch = {0xF0, 0xF0, 0xF0, 0xF0};
    // Mode 2: bit p of the data fills plane p, through the bit mask.
    reg(GC_INDEX, GC_MODE, GC_WRITE_MODE_2);
    reg(GC_INDEX, GC_BIT_MASK, 0x3C);
    load_latches(latch);
    m.write_memory(VGA_SEGMENT, 0x0200, 0x05);
    // Data 0x05 fills planes 0 and 2 with ones. Under mask 0x3C they store 0x3C | 0xC0 = 0xFC;
    // planes 1 and 3 keep only the latch's 0xC0.
    EXPECT_EQ(peek(0x0200), (Planes{0xFC, 0xC0, 0xFC, 0xC0}));
    // Mode 3: set/reset is the colour; the rotated data narrows the bit mask.
    reg(GC_INDEX, GC_MODE, GC_WRITE_MODE_3);
    reg(GC_INDEX, GC_SET_RESET, 0x0A);
    reg(GC_INDEX, GC_BIT_MASK, 0xFF);
    reg(GC_INDEX, GC_DATA_ROTATE, 0x04);
    load_latches(latch);
    m.write_memory(VGA_SEGMENT, 0x0201, 0x0F); // rotated to 0xF0
    // The mask is 0xF0 & 0xFF, so the high half takes the colour and the low half the latch's
    // zeros. Had the data not been rotated, plane 0 would have kept 0xF0 and plane 1 would be
    // 0xFF.
    EXPECT_EQ(peek(0x0201), (Planes{0x00, 0xF0, 0x00, 0xF0}));
}

TEST_F(MemoryTest, EveryReadLoadsAllFourLatchesAndReturnsTheReadMapPlane) {
    const Planes planes = {0x12, 0x34, 0x56, 0x78};
    poke(0x7777, planes);
    for (uint8_t map = 0; map < 4; ++map) {
        reg(GC_INDEX, GC_READ_MAP, map);
        // Zeroed before each read, so a match afterwards proves that this read loaded all four,
        // whichever plane it returned.
        load_latches({0, 0, 0, 0});
        EXPECT_EQ(m.read_memory(VGA_SEGMENT, 0x7777), planes[map]);
        EXPECT_EQ(latches(), planes);
    }
    // Read mode 1 compares each pixel with Color Compare on the planes Color
    // Don't Care names; the latches load all the same.
    poke(0x7778, {0xF0, 0xCC, 0xAA, 0x00});
    reg(GC_INDEX, GC_MODE, GC_READ_MODE);  // read mode 1
    reg(GC_INDEX, GC_COLOR_COMPARE, 0x07); // planes 0-2 set, plane 3 clear
    reg(GC_INDEX, GC_COLOR_DONT_CARE, 0x0F);
    // Bit 7 is set in planes 0, 1 and 2, which makes colour 7. Bit 6 is set in planes 0 and 1
    // only, colour 3, so it does not match.
    EXPECT_EQ(m.read_memory(VGA_SEGMENT, 0x7778), 0x80); // only the pixel of colour 7
    EXPECT_EQ(latches(), (Planes{0xF0, 0xCC, 0xAA, 0x00}));
    reg(GC_INDEX, GC_COLOR_DONT_CARE, 0x01);
    EXPECT_EQ(m.read_memory(VGA_SEGMENT, 0x7778), 0xF0); // plane 0 alone
}

TEST_F(MemoryTest, AccessesOutsideTheWindowAreHarmless) {
    // segment:offset -> linear, with no wrap at 1 MiB; only 0xA0000-0xAFFFF is ours.
    struct Case {
        // For an access inside the window, address is the plane offset it must reach. Outside, it
        // is just a place to look for a stray write.
        uint16_t segment, offset;
        bool inside;
        uint16_t address;
    };
    // The pairs sit on both sides of each edge: 0x9FFF:0x0010 is 0xA0000, the first byte, and
    // 0x9000:0xFFFF is 0x9FFFF, one below. 0xA800:0x7FFF is 0xAFFFF, the last byte, and
    // 0xA800:0x8000 is one past it.
    const Case cases[] = {
        {0xA000, 0x0000, true, 0x0000}, {0xA000, 0xFFFF, true, 0xFFFF}, {0xA800, 0x7FFF, true, 0xFFFF},
        {0x9FFF, 0x0010, true, 0x0000}, {0x9000, 0xFFFF, false, 0},     {0xA800, 0x8000, false, 0},
        {0xB000, 0x0000, false, 0},     {0xB800, 0x0000, false, 0},     {0xFFFF, 0xFFFF, false, 0},
        {0x0000, 0x0000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.segment << ":" << c.offset);
        poke(c.address, {0x11, 0x22, 0x33, 0x44});
        // These bytes differ from those in memory, so the latches tell whether the read reached
        // the window.
        load_latches({0xAA, 0xBB, 0xCC, 0xDD}, 0x5555);
        const uint8_t read = m.read_memory(c.segment, c.offset);
        if (c.inside) {
            EXPECT_EQ(read, 0x11);
            EXPECT_EQ(latches(), (Planes{0x11, 0x22, 0x33, 0x44}));
        } else {
            EXPECT_EQ(read, 0xFF);
            EXPECT_EQ(latches(), (Planes{0xAA, 0xBB, 0xCC, 0xDD}));
        }
        m.write_memory(c.segment, c.offset, 0x99);
        // One check for both cases: inside, the write must land; outside, plane 0 must still hold
        // 0x11.
        EXPECT_EQ(peek(c.address)[0] == 0x99, c.inside);
    }
}

// The block copy must be exactly the pairs it stands for: memory, latches, clock,
// counters and the frames the beam shows while it runs.
class CopyTest : public ::testing::TestWithParam<pc::Timing> {};

// All that is kept from one run, so that two runs can be compared after their machines are gone.
struct CopyRun {
    std::vector<uint64_t> frames; // a digest of each delivered frame
    pc::Ticks now;
    pc::FrameCounters counters;
    Planes latches;
    uint64_t memory;
};

// FNV-1a with its 64-bit constants, fed one whole value per step. It takes a callable, not a
// container, so frames and plane memory can share it. The order of the values matters.
template <typename Bytes>
uint64_t digest(const Bytes& bytes, size_t count) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i) {
        h = (h ^ bytes(i)) * 1099511628211ull;
    }
    return h;
}

// Plays the same script on a new machine, with block copies or with single read and write pairs.
// Everything else must stay the same for both, or the comparison means nothing.
CopyRun copy_run(pc::Timing timing, bool block) {
    pc::Machine m(timing);
    CopyRun run{};
    m.set_frame_hook([&](const pc::Frame& f) {
        run.frames.push_back(digest([&](size_t i) { return f.pixels[i]; }, f.pixels.size()));
    });
    // Must come before the fill, because setting this mode clears display memory.
    m.bios_set_mode(VIDEO_MODE_320X200X16);
    for (int a = 0; a < 0x10000; ++a) {
        for (int p = 0; p < 4; ++p) {
            // Each plane climbs by a different step, 3 to 6, and the address's high byte is added
            // so that the 256-byte blocks are not all alike. A byte from the wrong plane or page
            // is then likely to show.
            m.set_plane_byte(p, static_cast<uint16_t>(a), static_cast<uint8_t>(a * (p + 3) + (a >> 8)));
        }
    }
    const auto copy = [&](uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
        if (block) {
            m.copy_memory(segment, from, to, count);
            return;
        }
        for (uint16_t i = 0; i < count; ++i) {
            // The read loads the latches that the write uses, so the pairs must run one at a time
            // in rising order. The casts wrap offsets at 16 bits.
            m.write_memory(segment, static_cast<uint16_t>(to + i),
                           m.read_memory(segment, static_cast<uint16_t>(from + i)));
        }
    };
    m.out_word(GC_INDEX, indexed_word(GC_MODE, GC_WRITE_MODE_1));
    for (const uint8_t planes : {uint8_t{0x0B}, MAP_MASK_ALL}) { // planes 0, 1 and 3; then all four
        m.out_word(SEQ_INDEX, indexed_word(SEQ_MAP_MASK, planes));
        // The target is 40 bytes above the source, so after the first 40 bytes the copy reads what
        // it has just written. A copy that saved the source first would give a different result.
        copy(VGA_SEGMENT, 0x0000, 0x0028, 30000); // rows copied downwards, across many beam events
        copy(VGA_SEGMENT, 0x9000, 0x9001, 5000);  // each byte the source of the next
        copy(VGA_SEGMENT, 0xC100, 0xC000, 3000);  // downwards in memory over itself
        // Reads outside the window leave the latches alone, so mode 1 goes on storing the last
        // bytes read inside it.
        copy(PAGE_1, 0x7FF0, 0x0000, 0x40);       // reading past the window's end
        // The source wraps to 0 after 16 bytes, and its last 8 reads, from 0x0008 on, meet bytes
        // this same copy wrote.
        copy(VGA_SEGMENT, 0xFFF0, 0x0008, 0x20);  // offsets wrapping at 64 KiB
    }
    // Write mode 0, XOR, half the bits.
    m.out_word(GC_INDEX, indexed_word(GC_MODE, GC_WRITE_MODE_0));
    m.out_word(GC_INDEX, indexed_word(GC_DATA_ROTATE, GC_FUNCTION_XOR));
    m.out_word(GC_INDEX, indexed_word(GC_BIT_MASK, 0x0F));
    // Here the byte read matters as well as the latches, so moving the four planes across would
    // not be enough.
    copy(VGA_SEGMENT, 0x8000, 0x8028, 20000);
    // Lets the beam show the finished memory, so the last frames are compared too.
    m.idle(2 * pc::TICKS_PER_FRAME);
    run.now = m.now();
    run.counters = m.counters();
    run.latches = {m.latch(0), m.latch(1), m.latch(2), m.latch(3)};
    // The low two bits of i pick the plane and the rest the address: i = 5 is plane 1, address 1.
    run.memory = digest([&](size_t i) { return m.plane_byte(int(i & 3), static_cast<uint16_t>(i >> 2)); }, 4 * 0x10000);
    return run;
}

TEST_P(CopyTest, BlockCopyIsExactlyItsReadWritePairs) {
    const CopyRun pairs = copy_run(GetParam(), false);
    const CopyRun block = copy_run(GetParam(), true);
    EXPECT_EQ(block.memory, pairs.memory);
    EXPECT_EQ(block.latches, pairs.latches);
    // The block copy must charge the same time as its pairs, not just leave the same bytes.
    EXPECT_EQ(block.now, pairs.now);
    EXPECT_EQ(block.counters.memory_reads, pairs.counters.memory_reads);
    EXPECT_EQ(block.counters.memory_writes, pairs.counters.memory_writes);
    EXPECT_EQ(block.frames, pairs.frames);
    // The idle at the end accounts for only about two frames, so more than five means that some
    // were shown during the copies.
    if (GetParam() == pc::Timing::isa8) {
        EXPECT_GT(pairs.frames.size(), 5u); // the copies ran across retraces
    }
}

// The timing's name becomes part of the test's name, so each must be unique and a valid gtest
// name.
INSTANTIATE_TEST_SUITE_P(Timings, CopyTest,
                         testing::Values(pc::Timing::isa8, pc::Timing::isa16, pc::Timing::vlb, pc::Timing::instant),
                         [](const testing::TestParamInfo<pc::Timing>& info) { return pc::timing_name(info.param); });

} // namespace
} // namespace pc_test
