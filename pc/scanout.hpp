// Scan-out's own bookkeeping, for pc/ alone: what the emulation of the beam keeps
// so as to do less work for the same frames. None of it is the hardware's state,
// and neither the program nor a front end can see it; forgetting all of it would
// change no frame, no count and no operation an observer sees, only the time
// taken to make them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "pc/machine.hpp"

namespace pc {

struct Machine::ScanOut {
    // Input Status #1 as last computed, and the tick at which it next changes
    // (poll_status).
    uint8_t status = 0;
    Ticks status_until = 0; // 0: compute it at the next poll

    // A poll of Input Status #1 that ends before this tick only costs its time
    // and counts (see in_byte). Never later than next_event_ or status_until
    // when set; put back to NEVER wherever either can move earlier (a mode set)
    // or an observer comes or goes.
    static constexpr Ticks NEVER = std::numeric_limits<Ticks>::min();
    Ticks quiet_polls_until = NEVER;

    // The 16 colour indices through the attribute palette and the DAC, and every
    // two of them side by side (left in the high nibble), so that one lookup
    // gives two pixels. Rebuilt before the next row once a register write that
    // can change them has happened.
    using ColourPair = std::array<uint32_t, 2>;
    bool colours_stale = true;
    std::array<uint32_t, 16> colours{};
    std::array<ColourPair, 256> colour_pairs{};

    // Scan-out skips a row whose inputs are those it last showed, which for a
    // still background is most rows. Colour tables are known by an id, never
    // reused for different colours; id 0 matches no row. The frame-time
    // indicator flips between two tables every frame, so the last few are kept.
    struct KnownColours {
        uint32_t id = 0;
        std::array<uint32_t, 16> colours{};
    };
    std::array<KnownColours, 4> known_colours{};
    uint32_t colours_id = 0;
    uint32_t next_colours_id = 1;
    size_t next_known_slot = 0;
    struct ShownRow {
        uint32_t colours_id = 0;
        std::array<uint32_t, FRAME_WIDTH / 8> planes{};
    };
    std::array<ShownRow, FRAME_HEIGHT> shown_rows{};

    // The columns of each row scan-out has rewritten since the last frame
    // delivered, and that frame's number (0: none since the mode set).
    std::array<Frame::Columns, FRAME_HEIGHT> rewritten{};
    uint64_t last_delivered = 0;
};

} // namespace pc
