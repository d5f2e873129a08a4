// The terminal front end's picture: the 320x200 frame fitted to the terminal at
// 4:3 and drawn as colour half blocks, each character cell two pixel rows (upper
// half in the foreground colour, lower half in the background colour), in 24-bit
// colour where the terminal says it has it and in the 256-colour palette where not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "run/options.hpp"

namespace terminal {

// ---- terminal.cpp -----------------------------------------------------------------

// The effect drawn in the terminal with colour half blocks. Returns the effect's
// exit code, or nothing when standard input and output are not a terminal or
// the terminal shows no colour.
std::optional<int> show(const run::ViewOptions& options);

// ---- colours.cpp ------------------------------------------------------------------

enum class Colours {
    none,       // TERM unset or dumb, or a terminal terminfo knows has no colour
    grey_ramp,  // the 256-colour palette: its 24 greys and 6x6x6 cube
    truecolour, // COLORTERM=truecolor or 24bit
};
Colours colours_for(const char* term, const char* colorterm);
Colours environment_colours(); // from TERM and COLORTERM

// The index in the xterm 256-colour palette closest to 0x00RRGGBB, among the
// cube (16-231) and the grey ramp (232-255); 0-15 are left out, as terminals let
// users restyle them. The effect's colours are all greys from 0 to 227 (DAC
// levels 0 to 56), which the ramp's steps of 10 and the cube's black hold
// within 5 levels of 255.
int palette_256(uint32_t rgb);
uint32_t palette_256_colour(int index); // 0x00RRGGBB

// Where the picture goes in a terminal of `columns` x `rows` cells, in cells,
// 0-based: the largest 4:3 area, centred. A cell is about twice as tall as it is
// wide, so each half block is about square, and `width` columns by `height` rows
// are 4:3 when width = 8/3 x height.
struct TerminalFit {
    int width = 0;  // columns the picture covers
    int height = 0; // rows the picture covers
    int left = 0;
    int top = 0;
    bool operator==(const TerminalFit&) const = default;
};
TerminalFit fit_terminal(int columns, int rows);

// Turns frames into the bytes that bring the terminal from the last picture
// drawn to the new one, touching only the cells that changed.
class TerminalPainter {
public:
    // Starts over for a terminal of this size: the next paint draws every cell,
    // after clearing the screen to black.
    void resize(int columns, int rows);
    const TerminalFit& fit() const { return fit_; }
    void set_colours(Colours colours); // truecolour until set; starts over like resize

    // The escape sequences and characters that show frame; empty when nothing
    // changed since the last call.
    const std::string& paint(const pc::Frame& frame);

private:
    struct Cell {
        uint32_t top = 0;    // 0x00RRGGBB of the upper half
        uint32_t bottom = 0; // and of the lower half
        bool operator==(const Cell&) const = default;
    };
    uint32_t average(const pc::Frame& frame, int column, int half_row) const;

    TerminalFit fit_;
    std::vector<int> column_edges_;   // source x where each column starts; width + 1 entries
    std::vector<int> half_row_edges_; // source y where each half row starts; 2 x height + 1 entries
    std::vector<Cell> cells_;         // as the terminal shows them
    bool clear_ = true;
    bool palette_ = false; // 256-colour sequences, cells hold palette indices
    std::string out_;
};

} // namespace terminal
