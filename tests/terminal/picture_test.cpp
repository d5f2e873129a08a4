// How the terminal lays out the picture: a 4:3 area of half-block cells, each
// the mean of the pixels it covers, redrawn only where it changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/terminal.hpp"

namespace {

TEST(TerminalFit, PictureIs4By3InHalfBlocksAndCentred) {
    struct Case {
        int columns, rows;
        terminal::TerminalFit fit;
    };
    const Case cases[] = {
        {120, 40, {107, 40, 6, 0}},    {80, 24, {64, 24, 8, 0}}, {80, 50, {80, 30, 0, 10}},
        {320, 100, {267, 100, 26, 0}}, {1, 1, {1, 1, 0, 0}},     {0, 24, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::fit_terminal(c.columns, c.rows), c.fit) << c.columns << "x" << c.rows;
    }
}

// Counts the half blocks and cursor moves in painted output.
struct Painted {
    int glyphs = 0;
    int moves = 0;
};
Painted count(const std::string& out) {
    Painted p;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 3, "\u2580") == 0) {
            ++p.glyphs;
        }
        if (out[i] == 'H' && i > 0 && (std::isdigit(static_cast<unsigned char>(out[i - 1])))) {
            ++p.moves;
        }
    }
    return p;
}

TEST(TerminalPainter, DrawsEveryCellOnceThenOnlyWhatChanged) {
    terminal::TerminalPainter painter;
    painter.resize(120, 40);
    auto frame = std::make_unique<pc::Frame>();
    const std::string first = painter.paint(*frame);
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[48;2;0;0;0m\x1b[2J", 0), 0u) << "starts by clearing to black";
    EXPECT_EQ(count(first).glyphs, 107 * 40);
    EXPECT_EQ(count(first).moves, 40); // one a row, colours set once for all
    EXPECT_EQ(painter.paint(*frame), "");

    // One pixel that lands in the cell at column 50, row 20 (upper half).
    const int x = 50 * 320 / 107 + 1, y = 2 * 20 * 200 / 80;
    frame->pixels[static_cast<size_t>(y) * 320 + x] = 0xFFFFFF;
    const std::string change = painter.paint(*frame);
    EXPECT_EQ(count(change).glyphs, 1);
    EXPECT_NE(change.find("\x1b[21;57H"), std::string::npos) << "row 20 + 1, column 6 + 50 + 1";
    EXPECT_NE(change.find("\x1b[38;2;"), std::string::npos);

    painter.resize(80, 24); // everything again after a resize
    EXPECT_EQ(count(painter.paint(*frame)).glyphs, 64 * 24);
    painter.resize(600, 200); // more cells than pixels: 533 x 200
    EXPECT_EQ(count(painter.paint(*frame)).glyphs, 533 * 200);
}

TEST(TerminalPainter, EachHalfBlockIsTheMeanOfThePixelsItCovers) {
    // 320 x 100 cells: 267 x 100 of picture, one pixel row a half block.
    terminal::TerminalPainter painter;
    painter.resize(320, 100);
    auto frame = std::make_unique<pc::Frame>();
    for (int x = 0; x < 320; ++x) {
        frame->pixels[x] = 0x204060;       // pixel row 0: the upper halves of cell row 0
        frame->pixels[320 + x] = 0xFFFFFF; // pixel row 1: their lower halves
    }
    EXPECT_NE(painter.paint(*frame).find("\x1b[38;2;32;64;96m\x1b[48;2;255;255;255m\u2580"), std::string::npos);

    // 160 x 60 cells: 160 x 60 of picture, each half block 2 pixels wide. Columns
    // of 10 and 30 alternate; every half block shows 20.
    painter.resize(160, 60);
    ASSERT_EQ(painter.fit().width, 160);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            frame->pixels[static_cast<size_t>(y) * 320 + x] = x % 2 == 0 ? 0x0A0A0A : 0x1E1E1E;
        }
    }
    const std::string averaged = painter.paint(*frame);
    EXPECT_NE(averaged.find("\x1b[38;2;20;20;20m\x1b[48;2;20;20;20m\u2580"), std::string::npos);
    EXPECT_EQ(averaged.find("\x1b[38;2;10;10;10m"), std::string::npos);
    EXPECT_EQ(averaged.find("\x1b[38;2;30;30;30m"), std::string::npos);
}

} // namespace

namespace {

TEST(TerminalColours, ComeFromTermAndColorterm) {
    using terminal::Colours;
    struct Case {
        const char* term;
        const char* colorterm;
        Colours colours;
    };
    const Case cases[] = {
        {nullptr, nullptr, Colours::none},
        {"", "truecolor", Colours::none},
        {"dumb", "truecolor", Colours::none},
        {"vt100", nullptr, Colours::none}, // terminfo: no colour
        {"vt220", nullptr, Colours::none},
        {"xterm-256color", nullptr, Colours::grey_ramp},
        {"xterm-256color", "truecolor", Colours::truecolour},
        {"xterm-256color", "24bit", Colours::truecolour},
        {"xterm-256color", "yes", Colours::grey_ramp},
        {"screen", nullptr, Colours::grey_ramp},
        {"a-terminal-terminfo-does-not-know", nullptr, Colours::grey_ramp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::colours_for(c.term, c.colorterm), c.colours)
            << (c.term ? c.term : "(unset)") << " " << (c.colorterm ? c.colorterm : "(unset)");
    }
}

// Every grey the effect can show, its eight levels and the means of them that
// half blocks make, comes out of the 256-colour palette within 5 levels.
TEST(TerminalColours, ThePalettesGreysHoldEveryGreyOfTheEffect) {
    for (uint32_t level = 0; level <= 227; ++level) {
        const uint32_t grey = level << 16 | level << 8 | level;
        const int index = terminal::palette_256(grey);
        ASSERT_GE(index, 16);
        ASSERT_LE(index, 255);
        const uint32_t shown = terminal::palette_256_colour(index);
        for (int shift : {16, 8, 0}) {
            const int error = static_cast<int>((shown >> shift) & 0xFF) - static_cast<int>(level);
            EXPECT_LE(std::abs(error), 5) << "grey " << level << " as " << index;
        }
    }
    EXPECT_EQ(terminal::palette_256(0x000000), 16);
    EXPECT_EQ(terminal::palette_256(0xFFFFFF), 231);
    EXPECT_EQ(terminal::palette_256(0x808080), 244); // 128: ramp step 12, grey 128
    EXPECT_EQ(terminal::palette_256(0xFF0000), 196);
}

TEST(TerminalPainter, WithoutTruecolourPaintsPaletteIndices) {
    terminal::TerminalPainter painter;
    painter.set_colours(terminal::Colours::grey_ramp);
    painter.resize(320, 100);
    auto frame = std::make_unique<pc::Frame>();
    for (int x = 0; x < 320; ++x) {
        frame->pixels[x] = 0x808080;
    }
    const std::string out = painter.paint(*frame);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[48;5;16m\x1b[2J", 0), 0u);
    EXPECT_NE(out.find("\x1b[38;5;244m\u2580"), std::string::npos);
    EXPECT_EQ(out.find(";2;"), std::string::npos) << "a 24-bit colour sequence";
    EXPECT_EQ(painter.paint(*frame), "");
}

} // namespace
