// The position table, a sine computed at compile time, and the phase that
// travels over it.
#include "render/render.hpp"

namespace {

constexpr double PI = 3.14159265358979323846; // rounds to the double nearest pi

#if defined(__clang__)
// clang folds no sine in a constant expression, so for clang it is computed
// here. The argument is first reduced by the nearest multiple k of pi/2, with
// pi/2 split into three parts of 33 significant bits each (Cody and Waite):
// each k * part is then exact, and the remainder r keeps its precision near the
// zeros, where entry 512 needs the sine of the double nearest 2 pi, -2.4e-16.
// On |r| <= pi/4 the Taylor series of sin or cos is summed until its terms no
// longer change the sum. The checksum below holds this to GCC's table.
constexpr double PI_2_HIGH = 1.57079632673412561417e+00;
constexpr double PI_2_MIDDLE = 6.07710050630396597660e-11;
constexpr double PI_2_LOW = 2.02226624871116645580e-21;

constexpr double sin_series(double r) {
    double sum = r;
    double term = r;
    for (int n = 1; sum + term != sum; ++n) {
        term *= -r * r / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double cos_series(double r) {
    double sum = 1.0;
    double term = 1.0;
    for (int n = 1; sum + term != sum; ++n) {
        term *= -r * r / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

constexpr double sine(double x) {
    const int k = static_cast<int>(x / (PI / 2) + (x < 0 ? -0.5 : 0.5));
    const double r = x - k * PI_2_HIGH - k * PI_2_MIDDLE - k * PI_2_LOW;
    switch (k & 3) {
    case 0: return sin_series(r);
    case 1: return cos_series(r);
    case 2: return -sin_series(r);
    default: return -cos_series(r);
    }
}
#else
// GCC folds __builtin_sin when it is evaluated at compile time, correctly
// rounded, for the DOS build as for this one.
constexpr double sine(double x) { return __builtin_sin(x); }
#endif

// x(i) = floor(153 + 152 sin(2 pi i / 512)) in IEEE double precision: centre 153,
// amplitude 152, so the tube's 16 pixels span columns 1 to 320 at most. The value
// is positive, so truncation is the floor.
constexpr int tube_x(int i) { return static_cast<int>(153.0 + 152.0 * sine(2.0 * PI * i / POSITION_PERIOD)); }

constexpr PositionTable make_position_table() {
    PositionTable table{};
    for (int i = 0; i < POSITION_ENTRIES; ++i) {
        const int x = tube_x(i);
        table.entries[i] = {static_cast<uint16_t>(x / 8), static_cast<uint16_t>(x % 8 * DRAWER_SELECTOR_STEP)};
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
static_assert(entry_is(0, 19, 8));   // x = 153
static_assert(entry_is(1, 19, 16));  // 154
static_assert(entry_is(128, 38, 8)); // 305, the crest
static_assert(entry_is(256, 19, 8)); // 153
static_assert(entry_is(384, 0, 8));  // 1, the trough
static_assert(entry_is(512, 19, 0)); // 152: the sine of 2 pi in doubles is -2.4e-16
static_assert(entry_is(640, 38, 8)); // 305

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

// FNV-1a over every entry's two fields, low byte first, as GCC's correctly
// rounded sine gives them: clang's sine above must give the same table, entry
// for entry.
static constexpr uint32_t fnv1a(uint32_t hash, uint16_t field) {
    hash = (hash ^ (field & 0xFF)) * 16777619u;
    return (hash ^ (field >> 8)) * 16777619u;
}

static constexpr uint32_t position_table_checksum() {
    uint32_t hash = 2166136261u;
    for (const PositionEntry& entry : POSITION_TABLE.entries) {
        hash = fnv1a(fnv1a(hash, entry.byte_column), entry.drawer_selector);
    }
    return hash;
}
static_assert(position_table_checksum() == 0x23D1BB2Du);

uint16_t phase = 0;

void advance_phase() { phase = static_cast<uint16_t>((phase + PHASE_STEP) & PHASE_MASK); }
