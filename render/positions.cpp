// The position table, a sine computed at compile time, and the phase that
// travels over it.
#include "render/render.hpp"

namespace {

constexpr double PI = 3.14159265358979323846; // rounds to the double nearest pi

// x(i) = floor(153 + 152 sin(2 pi i / 512)) in IEEE double precision: centre 153,
// amplitude 152, so the tube's 16 pixels span columns 1 to 320 at most. The value
// is positive, so truncation is the floor. GCC folds __builtin_sin when it is
// evaluated at compile time, correctly rounded, for the DOS build as for this one.
constexpr int tube_x(int i) {
    return static_cast<int>(153.0 + 152.0 * __builtin_sin(2.0 * PI * i / POSITION_PERIOD));
}

constexpr PositionTable make_position_table() {
    PositionTable table{};
    for (int i = 0; i < POSITION_ENTRIES; ++i) {
        const int x = tube_x(i);
        table.entries[i] = {static_cast<uint16_t>(x / 8),
                            static_cast<uint16_t>(x % 8 * DRAWER_SELECTOR_STEP)};
    }
    return table;
}

} // namespace

constexpr PositionTable POSITION_TABLE = make_position_table();

// The documented telling rows.
static constexpr bool entry_is(int i, uint16_t byte_column, uint16_t drawer_selector) {
    return POSITION_TABLE.entries[i].byte_column == byte_column &&
           POSITION_TABLE.entries[i].drawer_selector == drawer_selector;
}

static_assert(sizeof(PositionTable) == 4096);
static_assert(entry_is(0, 19, 8));    // x = 153
static_assert(entry_is(1, 19, 16));   // 154
static_assert(entry_is(128, 38, 8));  // 305, the crest
static_assert(entry_is(256, 19, 8));  // 153
static_assert(entry_is(384, 0, 8));   // 1, the trough
static_assert(entry_is(512, 19, 0));  // 152: the sine of 2 pi in doubles is -2.4e-16
static_assert(entry_is(640, 38, 8));  // 305

static constexpr bool second_period_repeats_first() {
    for (int i = 1; i < POSITION_PERIOD; ++i) {
        if (!entry_is(POSITION_PERIOD + i, POSITION_TABLE.entries[i].byte_column,
                      POSITION_TABLE.entries[i].drawer_selector)) {
            return false;
        }
    }
    return true;
}
static_assert(second_period_repeats_first()); // entries 513 to 1023 equal 1 to 511

uint16_t phase = 0;

void advance_phase() { phase = static_cast<uint16_t>((phase + PHASE_STEP) & PHASE_MASK); }
