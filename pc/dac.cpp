// The DAC: its index, its red/green/blue counter and the components it holds until
// blue, the power-on palette, and the colour of each of the 16 colour indices
// through the attribute palette and the DAC.
#include "pc/machine.hpp"

namespace pc {

using namespace vga;

namespace {

using Entries = std::array<std::array<uint8_t, 3>, 256>;

// One hue wheel of the power-on palette: 24 entries going blue, magenta, red,
// yellow, green, cyan and back towards blue, with each component stepping through
// five levels from low to high.
constexpr void hue_wheel(Entries& dac, int first, const std::array<uint8_t, 5>& level) {
    // (component rising or falling, which component) for the six legs; 4 steps each.
    int rgb[3] = {0, 0, 4}; // start: blue at full
    int n = first;
    auto put = [&] { dac[n++] = {level[rgb[0]], level[rgb[1]], level[rgb[2]]}; };
    put();
    const int legs[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
    for (int leg = 0; leg < 6; ++leg) {
        const int steps = leg == 5 ? 3 : 4; // the last step would repeat the first entry
        for (int s = 0; s < steps; ++s) {
            rgb[legs[leg][0]] += legs[leg][1];
            put();
        }
    }
}

constexpr Entries make_default_palette() {
    Entries dac{};
    // 0-15: the EGA colours, as the 16-colour modes show them.
    const uint8_t ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (int i = 0; i < 16; ++i) {
        dac[i] = {ega[i][0], ega[i][1], ega[i][2]};
    }
    // 16-31: a grey ramp.
    const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        dac[16 + i] = {grey[i], grey[i], grey[i]};
    }
    // 32-247: three intensities, each at high, medium and low saturation.
    const std::array<uint8_t, 5> wheels[9] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}, {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28},
        {20, 22, 24, 26, 28}, {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (int w = 0; w < 9; ++w) {
        hue_wheel(dac, 32 + 24 * w, wheels[w]);
    }
    // 248-255 stay black.
    return dac;
}

constexpr Entries DEFAULT_PALETTE = make_default_palette();
static_assert(DEFAULT_PALETTE[7] == std::array<uint8_t, 3>{42, 42, 42});
static_assert(DEFAULT_PALETTE[32] == std::array<uint8_t, 3>{0, 0, 63});
static_assert(DEFAULT_PALETTE[40] == std::array<uint8_t, 3>{63, 0, 0});
static_assert(DEFAULT_PALETTE[55] == std::array<uint8_t, 3>{0, 16, 63});
static_assert(DEFAULT_PALETTE[247] == std::array<uint8_t, 3>{11, 12, 16});

// A 6-bit DAC level on an 8-bit display: the top bits repeated below, so that 63
// becomes 255 and 0 stays 0.
constexpr uint32_t widen(uint8_t level) { return static_cast<uint32_t>(level << 2 | level >> 4); }

} // namespace

const Entries& default_dac_palette() { return DEFAULT_PALETTE; }

// Red and green are held; the entry changes only with blue, all three at once,
// as on IBM's VGA (and as DOSBox and QEMU model it): a line scanned between the
// red and the blue write shows the entry's old colour, never a part-new one.
void Machine::write_dac_data(uint8_t value) {
    dac_.held[dac_.component] = value & DAC_LEVEL;
    if (++dac_.component == 3) { // after blue: the entry, then on to the next one
        dac_.entries[dac_.write_index] = dac_.held;
        dac_.component = 0;
        ++dac_.write_index; // 255 wraps to 0
        colours_changed();
    }
}

uint8_t Machine::read_dac_data() {
    const uint8_t value = dac_.entries[dac_.read_index][dac_.read_component];
    if (++dac_.read_component == 3) {
        dac_.read_component = 0;
        ++dac_.read_index;
    }
    return value;
}

uint8_t Machine::dac_entry(int index) const {
    const uint8_t shown = attr_.palette[index & attr_.color_plane_enable];
    return static_cast<uint8_t>(
        ((attr_.color_select & ATTR_COLOR_SELECT_HIGH) << ATTR_COLOR_SELECT_HIGH_SHIFT | shown) & dac_.pel_mask);
}

std::array<uint32_t, 16> Machine::index_colours() const {
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) {
        const auto& rgb = dac_.entries[dac_entry(i)];
        colours[i] = widen(rgb[0]) << 16 | widen(rgb[1]) << 8 | widen(rgb[2]);
    }
    return colours;
}

} // namespace pc
