// The sine and the mirror, as a panel draws them: for the band in hand, the
// phase, the position table entry it picks, x = byte_column * 8 + shift and the
// drawer for that shift, over the table's curve; and the mirror's 17 copies, band
// 16 - j to block j, as far as they have run.
#include <string>

#include "explain/explain.hpp"
#include "render/render.hpp"

namespace explain {

namespace {

SineBand band_at(uint16_t phase, int band) {
    SineBand b;
    b.band = band;
    b.entry = static_cast<int>(band_entry(phase, band));
    const PositionEntry& e = POSITION_TABLE.entries[b.entry];
    b.byte_column = e.byte_column;
    b.shift = e.drawer_selector / DRAWER_SELECTOR_STEP;
    b.x = b.byte_column * 8 + b.shift;
    return b;
}

} // namespace

std::vector<int> position_curve() {
    std::vector<int> x(POSITION_ENTRIES);
    for (int i = 0; i < POSITION_ENTRIES; ++i) {
        const PositionEntry& e = POSITION_TABLE.entries[i];
        x[i] = e.byte_column * 8 + e.drawer_selector / DRAWER_SELECTOR_STEP;
    }
    return x;
}

SineView sine_view(const run::Stepper& stepper) {
    SineView v;
    const run::FrameLog& log = stepper.frame();
    v.phase = phase_of_frame(log.period);
    for (size_t m = 0; m < log.marks.size(); ++m) {
        const pc::Mark& mark = log.marks[m];
        if (mark.id == marks::MARK_FRAME_START) {
            v.phase = mark.a;
        } else if (mark.id == marks::MARK_DRAWER || mark.id == marks::MARK_BAND_COPY) {
            v.band = mark.a;
        } else if (mark.id == marks::MARK_MIRROR) {
            v.mirror_started = true;
            v.mirror_copies = 0;
            for (size_t i = log.mark_ops[m]; i < log.ops.size(); ++i) {
                v.mirror_copies += log.ops[i].kind == pc::BusKind::memory_write;
            }
            v.mirror_copies /= 160; // bytes a block
        }
    }
    for (int k = 0; k < BAND_COUNT; ++k) {
        v.bands[k] = band_at(v.phase, k);
    }
    const SineBand& b = v.bands[v.band];
    using std::to_string;
    v.text = "phase " + to_string(v.phase) + " (a byte offset; an entry is 4 bytes): band " + to_string(b.band) +
             " reads entry " + to_string(v.phase) + " / 4 + 4 x " + to_string(b.band) + " = " + to_string(b.entry) +
             ": byte_column " + to_string(b.byte_column) + ", drawer_selector " +
             to_string(b.shift * DRAWER_SELECTOR_STEP) + " = 8 x shift " + to_string(b.shift) +
             ", so x = " + to_string(b.byte_column) + " x 8 + " + to_string(b.shift) + " = " + to_string(b.x) +
             ", drawn by the drawer for shift " + to_string(b.shift);
    return v;
}

std::array<MirrorArrow, 17> mirror_arrows() {
    std::array<MirrorArrow, 17> arrows{};
    for (int j = 0; j < 17; ++j) {
        arrows[j] = {16 - j, 4 * (16 - j), j, 75 + 4 * j};
    }
    return arrows;
}

} // namespace explain
