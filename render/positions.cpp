// The position table, a sine computed at compile time, and the phase that
// travels over it.
#include "render/render.hpp"

namespace {

constexpr double PI = 3.14159265358979323846; // rounds to the double nearest pi

// Why a sine of our own. The table must be floor(153 + 152 sin(a)) for the
// double a = 2 pi i / 512 as a correctly rounded sin gives it, and some entries
// sit on an integer's edge: at the crests (i = 128, 640) 152 sin(a) must not fall
// a hair short of 152, and at i = 512, where a is the double just below 2 pi,
// sin(a) = -2.4e-16 makes the entry 152, not 153. GCC folds __builtin_sin at
// compile time, correctly rounded, for the DOS build and the Linux one alike.
// clang (emscripten for the web pages, the fuzzers) folds no sine in a constant
// expression, so for clang it is a Taylor series, summed until its terms no
// longer change the sum. Summed on a itself it misses the crest at 640; on a
// reduced by a multiple k of the double nearest pi/2 it gives exactly 0 at 512,
// where k pi/2 is a itself. So pi/2 is split into three parts of 33 significant
// bits (Cody and Waite): each k * part is exact, and the remainder keeps the
// 1e-16 that decides entry 512. The checksum below holds clang's table to GCC's.
#if defined(__clang__)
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
