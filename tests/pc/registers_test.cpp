// The register blocks, the DAC, the keyboard port, unknown ports and the BIOS,
// DOS and CPU services.
#include <functional>

#include "vga_test.hpp"

namespace pc_test {
namespace {

using RegistersTest = VgaTest;

TEST_F(RegistersTest, AnIndexStaysSelectedForLaterDataWrites) {
    // The index is written once; all sixteen data writes that follow must reach the same register.
    out(SEQ_INDEX, SEQ_MAP_MASK);
    for (uint8_t planes = 0; planes < 16; ++planes) {
        out(SEQ_DATA, planes);
        ASSERT_EQ(m.sequencer().map_mask, planes);
    }
    out(GC_INDEX, GC_BIT_MASK);
    for (const uint8_t mask : {0x00, 0x81, 0xFF}) {
        out(GC_DATA, mask);
        ASSERT_EQ(m.graphics().bit_mask, mask);
    }
    out(CRTC_INDEX, CRTC_START_HIGH);
    out(CRTC_DATA, 0x80);
    // The second write must replace the first. The register is the high byte of the start address,
    // so 0x40 gives 0x4000.
    out(CRTC_DATA, 0x40);
    EXPECT_EQ(m.crtc().start_address, 0x4000);
    // Each block keeps its own index.
    EXPECT_EQ(m.sequencer().index, SEQ_MAP_MASK);
    EXPECT_EQ(m.graphics().index, GC_BIT_MASK);
    // Each data port reads back through its own block's index, so these are the last values
    // written above: 15, 0xFF and 0x40.
    EXPECT_EQ(in(SEQ_DATA), 15);
    EXPECT_EQ(in(GC_DATA), 0xFF);
    EXPECT_EQ(in(CRTC_DATA), 0x40);
}

TEST_F(RegistersTest, AWordPutsItsLowByteOnThePortAndItsHighByteOnTheNext) {
    struct Case {
        uint16_t port;
        uint16_t word;
        // Checked right after the write; it looks at the machine's state, not at what a port reads
        // back.
        std::function<bool(const pc::Machine&)> holds;
    };
    const Case cases[] = {
        {SEQ_INDEX, indexed_word(SEQ_MAP_MASK, 0x03),
         [](const pc::Machine& v) { return v.sequencer().index == SEQ_MAP_MASK && v.sequencer().map_mask == 0x03; }},
        {GC_INDEX, indexed_word(GC_DATA_ROTATE, GC_FUNCTION_OR),
         [](const pc::Machine& v) { return v.graphics().function == 2 && v.graphics().rotate_count == 0; }},
        {GC_INDEX, indexed_word(GC_MODE, GC_WRITE_MODE_1),
         [](const pc::Machine& v) { return v.graphics().write_mode == 1; }},
        {CRTC_INDEX, indexed_word(CRTC_START_HIGH, 0x80),
         [](const pc::Machine& v) { return v.crtc().index == CRTC_START_HIGH && v.crtc().start_address == 0x8000; }},
        {DAC_WRITE_INDEX, indexed_word(5, 0x2A),
         [](const pc::Machine& v) { return v.dac().entries[5][0] == 0x2A && v.dac().component == 1; }},
    };
    for (const Case& c : cases) {
        const pc::Ticks before = m.now();
        const uint64_t writes = m.counters().port_writes;
        m.out_word(c.port, c.word);
        EXPECT_TRUE(c.holds(m)) << std::hex << c.port << " " << c.word;
        // A word costs the time of two byte accesses but counts as one port write. The fixture's
        // machine must run with isa8 timing for this to hold.
        EXPECT_EQ(m.now() - before, 2 * pc::timing_preset(pc::Timing::isa8).port_access);
        EXPECT_EQ(m.counters().port_writes, writes + 1);
    }
}

TEST_F(RegistersTest, DacDataWalksRedGreenBlueThenTheNextEntryWrappingAfter255) {
    // Starting at 254, nine components fill three entries: 254, 255 and, after the wrap, 0. That
    // leaves the write index at 1.
    out(DAC_WRITE_INDEX, 254);
    for (uint8_t v = 1; v <= 9; ++v) {
        out(DAC_DATA, v);
    }
    using Rgb = std::array<uint8_t, 3>;
    EXPECT_EQ(m.dac().entries[254], (Rgb{1, 2, 3}));
    EXPECT_EQ(m.dac().entries[255], (Rgb{4, 5, 6}));
    EXPECT_EQ(m.dac().entries[0], (Rgb{7, 8, 9}));
    EXPECT_EQ(m.dac().write_index, 1);
    // Levels are 6 bits.
    out(DAC_WRITE_INDEX, 3);
    out(DAC_DATA, 0xFF);
    out(DAC_DATA, 0x40);
    out(DAC_DATA, 0x7F);
    // Only the low six bits are kept: 0xFF and 0x7F become 0x3F, and 0x40 becomes 0.
    EXPECT_EQ(m.dac().entries[3], (Rgb{0x3F, 0x00, 0x3F}));
    // Writing the index restarts at red, even in the middle of an entry.
    out(DAC_WRITE_INDEX, 10);
    out(DAC_DATA, 20);
    // Drops the 20 already sent, so the 30 that follows is red and not green.
    out(DAC_WRITE_INDEX, 10);
    out(DAC_DATA, 30);
    out(DAC_DATA, 31);
    out(DAC_DATA, 32);
    EXPECT_EQ(m.dac().entries[10], (Rgb{30, 31, 32}));
    // Reading back walks the same way from the read index.
    out(DAC_READ_INDEX, 255);
    // Entry 255 first, then entry 0 after the wrap, as written at the start of the test.
    const uint8_t expected[] = {4, 5, 6, 7, 8, 9};
    for (const uint8_t e : expected) {
        EXPECT_EQ(in(DAC_DATA), e);
    }
}

TEST_F(RegistersTest, DacHoldsRedAndGreenAndWritesTheEntryWithBlue) {
    // The entry keeps its old colour until the third component arrives, and so
    // does the colour index that reaches it.
    using Rgb = std::array<uint8_t, 3>;
    // The DAC entry that colour index 2 leads to. Going through it lets the test watch both the
    // entry and the final colour.
    const uint8_t e = m.dac_entry(2);
    out(DAC_WRITE_INDEX, e);
    out(DAC_DATA, 10);
    out(DAC_DATA, 20);
    out(DAC_DATA, 30);
    // Taken after a full triple, so it belongs to the known colour 10, 20, 30.
    const uint32_t old_colour = m.index_colours()[2];
    out(DAC_WRITE_INDEX, e);
    out(DAC_DATA, 40);
    out(DAC_DATA, 50);
    EXPECT_EQ(m.dac().entries[e], (Rgb{10, 20, 30}));
    EXPECT_EQ(m.index_colours()[2], old_colour);
    EXPECT_EQ(m.dac().held[0], 40);
    EXPECT_EQ(m.dac().held[1], 50);
    // Two components are held, and the next data write will be blue.
    EXPECT_EQ(m.dac().component, 2);
    out(DAC_DATA, 60);
    EXPECT_EQ(m.dac().entries[e], (Rgb{40, 50, 60}));
    EXPECT_NE(m.index_colours()[2], old_colour);
    EXPECT_EQ(m.dac().write_index, e + 1);
    // A new index throws away what was held: two components never reach an entry.
    const Rgb next = m.dac().entries[e + 1];
    out(DAC_DATA, 1);
    out(DAC_DATA, 2);
    out(DAC_WRITE_INDEX, 0);
    EXPECT_EQ(m.dac().entries[e + 1], next);
}

TEST_F(RegistersTest, AttributeFlipFlopAlternatesIndexAndDataUntilStatusIsRead) {
    out(ATTR_INDEX, 0x03);
    // Index and data share one port: the first write chose entry 3 and this one fills it.
    out(ATTR_INDEX, 0x3F);
    EXPECT_EQ(m.attribute().palette[3], 0x3F);
    out(ATTR_INDEX, 0x04); // an index again
    // Without this read, the 0x05 below would be taken as data for entry 4.
    in(INPUT_STATUS_1);    // resets: the next write is an index
    out(ATTR_INDEX, 0x05);
    out(ATTR_INDEX, 0x2A);
    // Entry 4 still has the value from the mode set, so the index left waiting never received
    // data.
    EXPECT_EQ(m.attribute().palette[4], 0x04);
    EXPECT_EQ(m.attribute().palette[5], 0x2A);
    // The write pair above is complete, so this is an index again and selects the entry that the
    // read port returns.
    out(ATTR_INDEX, 0x05);
    EXPECT_EQ(in(ATTR_DATA_READ), 0x2A);
}

TEST_F(RegistersTest, KeyboardPortHoldsTheLastCodeDelivered) {
    pc::Machine fresh;
    // 0x9C is Enter's code 0x1C with the release bit, 0x80, set.
    EXPECT_EQ(fresh.in_byte(KEYBOARD_DATA), 0x9C); // Enter released, which started the program
    // Reading does not use up the code; the same value stays until another is delivered.
    EXPECT_EQ(fresh.in_byte(KEYBOARD_DATA), 0x9C);
    // Every byte value must pass through unchanged, releases and prefixes included.
    for (int code = 0; code < 256; ++code) {
        fresh.deliver_scan_code(static_cast<uint8_t>(code));
        ASSERT_EQ(fresh.in_byte(KEYBOARD_DATA), code);
        ASSERT_EQ(fresh.in_byte(KEYBOARD_DATA), code);
    }
}

TEST_F(RegistersTest, EveryPortCanBeReadAndUnknownOnesFloatHigh) {
    // Only asks that each read returns; the values are not checked. Some of these reads can change
    // device state, so the snapshots below are taken after the sweep.
    for (int port = 0; port < 0x10000; ++port) {
        in(static_cast<uint16_t>(port));
    }
    for (const uint16_t port : {0x0000, 0x0061, 0x0064, 0x03B4, 0x03BA, 0x03C2, 0x03D0, 0xFFFF}) {
        EXPECT_EQ(in(port), 0xFF) << std::hex << port;
    }
    // Writes to ports nobody decodes change nothing we can see.
    const pc::Sequencer seq = m.sequencer();
    const pc::GraphicsController gc = m.graphics();
    const pc::Dac dac = m.dac();
    // The keyboard's data port and Input Status #1 are read only.
    const uint16_t ignored[] = {0x0000, KEYBOARD_DATA, 0x0061, 0x03B4, 0x03B5, 0x03C2, 0x03D0, INPUT_STATUS_1, 0xFFFF};
    for (const uint16_t port : ignored) {
        out(port, 0x5A);
        // The word's high byte goes to the next port up, so a port belongs in this list only if
        // its neighbour ignores writes too.
        m.out_word(port, 0xA55A); // 0xFFFF's high byte goes to port 0
    }
    EXPECT_EQ(m.sequencer().map_mask, seq.map_mask);
    EXPECT_EQ(m.graphics().bit_mask, gc.bit_mask);
    EXPECT_EQ(m.dac().entries, dac.entries);
    EXPECT_EQ(m.keyboard_data(), 0x9C);
}

TEST_F(RegistersTest, ModeSet0DClearsMemoryAndLoadsTheModesRegisters) {
    // This and the writes below move the registers off their defaults, so that a value the mode
    // set failed to load would show. 0x0B is write mode 3 with read mode 1.
    reg(GC_INDEX, GC_MODE, 0x0B);
    // Function 3 and a rotate count of 7, every bit of both fields.
    reg(GC_INDEX, GC_DATA_ROTATE, 0x1F);
    reg(GC_INDEX, GC_BIT_MASK, 0x00);
    reg(GC_INDEX, GC_ENABLE_SET_RESET, 0x0F);
    reg(SEQ_INDEX, SEQ_MAP_MASK, 0x01);
    reg(CRTC_INDEX, CRTC_START_HIGH, 0x80);
    out(DAC_WRITE_INDEX, 40);
    out(DAC_DATA, 1);
    for (int a = 0; a < 0x10000; a += 0x111) {
        poke(static_cast<uint16_t>(a), {1, 2, 3, 4});
    }
    // Puts 1, 2, 3, 4 in the latches, so the zeros expected later must come from the mode set.
    m.read_memory(VGA_SEGMENT, 0x0111);
    // Runs past a whole frame and stops partway through the next, so the beam position and the
    // retrace count both have something to reset.
    m.idle(pc::TICKS_PER_FRAME + 12345);

    m.bios_set_mode(VIDEO_MODE_320X200X16);
    for (int a = 0; a < 0x10000; ++a) {
        ASSERT_EQ(peek(static_cast<uint16_t>(a)), (Planes{0, 0, 0, 0})) << a;
    }
    EXPECT_EQ(latches(), (Planes{0, 0, 0, 0}));
    EXPECT_EQ(m.graphics().write_mode, 0);
    EXPECT_EQ(m.graphics().read_mode, 0);
    EXPECT_EQ(m.graphics().function, 0);
    EXPECT_EQ(m.graphics().rotate_count, 0);
    EXPECT_EQ(m.graphics().bit_mask, 0xFF);
    EXPECT_EQ(m.graphics().enable_set_reset, 0);
    EXPECT_EQ(m.sequencer().map_mask, 0x0F);
    EXPECT_EQ(m.crtc().start_address, 0);
    EXPECT_EQ(m.crtc().latched_start_address, 0);
    EXPECT_EQ(m.dac().entries, pc::default_dac_palette());
    // Colours 8 to 15 go to DAC entries 16 to 23, not 8 to 15, so a colour index is not always its
    // DAC entry.
    const std::array<uint8_t, 16> attribute = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(m.attribute().palette, attribute);
    // Line 0 begins at the mode set, and the retrace count starts again.
    EXPECT_EQ(m.beam_line(), 0);
    EXPECT_EQ(m.beam_dot(), 0);
    EXPECT_EQ(m.retraces_since_mode_set(), 0u);
    EXPECT_EQ(m.video_mode(), VIDEO_MODE_320X200X16);
}

TEST_F(RegistersTest, DefaultPaletteHasTheEgaColoursAndDistinctEntriesAbove15) {
    const auto& dac = pc::default_dac_palette();
    using Rgb = std::array<uint8_t, 3>;
    EXPECT_EQ(dac[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(dac[1], (Rgb{0, 0, 42}));
    EXPECT_EQ(dac[6], (Rgb{42, 21, 0})); // brown, not dark yellow
    EXPECT_EQ(dac[15], (Rgb{63, 63, 63}));
    int non_black = 0;
    for (int i = 16; i < 256; ++i) {
        // The comparison adds 1 for each entry that is not black.
        non_black += dac[i] != Rgb{0, 0, 0};
    }
    // Of the 240 entries above 15, at most 39 may be black.
    EXPECT_GT(non_black, 200); // a palette write that strays above 15 shows
}

TEST_F(RegistersTest, TerminateRecordsTheCodeAndOtherModesAreOnlyRecorded) {
    m.set_interrupts_enabled(false);
    EXPECT_FALSE(m.interrupts_enabled());
    m.set_interrupts_enabled(true);
    EXPECT_TRUE(m.interrupts_enabled());

    poke(0x10, {9, 9, 9, 9});
    m.bios_set_mode(VIDEO_MODE_TEXT_80X25);
    EXPECT_EQ(m.video_mode(), VIDEO_MODE_TEXT_80X25);
    // Unlike mode 0x0D, the text mode leaves display memory as it was; only the mode number
    // changes.
    EXPECT_EQ(peek(0x10), (Planes{9, 9, 9, 9}));

    EXPECT_FALSE(m.exit_code().has_value());
    try {
        // Terminating leaves by throwing, so the next line is reached only if the call returns.
        m.dos_terminate(7);
        FAIL() << "terminate returned";
    } catch (const pc::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 7);
    }
    // The code stays on the machine after the exception has been caught.
    EXPECT_EQ(m.exit_code(), 7);
}

} // namespace
} // namespace pc_test
