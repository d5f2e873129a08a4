// The grey palette and the frame-time indicator's single-entry write.
#include "control/effect.hpp"

#include "adapter/adapter.hpp"

using namespace adapter;

// Eight grey levels 8 * i for the tube's colours 0 to 7; 8 to 15 are unused.
const Palette PALETTE = {{
    {0, 0, 0},
    {8, 8, 8},
    {16, 16, 16},
    {24, 24, 24},
    {32, 32, 32},
    {40, 40, 40},
    {48, 48, 48},
    {56, 56, 56},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
}};

void load_palette() {
    for (uint8_t i = 0; i < 16; ++i) {
        // The index before every entry, though the DAC would advance by itself
        // after blue: each entry then stands alone.
        out_byte(DAC_WRITE_INDEX, i);
        out_byte(DAC_DATA, PALETTE.entries[i][0]);
        out_byte(DAC_DATA, PALETTE.entries[i][1]);
        out_byte(DAC_DATA, PALETTE.entries[i][2]);
    }
}

void set_grey_entry(uint8_t index, uint8_t level) {
    mark(MARK_PALETTE, index, level);
    // One word: the index to DAC_WRITE_INDEX and red to DAC_DATA; then green and blue.
    out_word(DAC_WRITE_INDEX, indexed_word(index, level));
    out_byte(DAC_DATA, level);
    out_byte(DAC_DATA, level);
}
