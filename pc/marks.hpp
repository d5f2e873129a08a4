// The effect's marks: named points in its frame, for an inspector on the
// emulated PC to show where each part of the work falls. The effect sets them
// through adapter::mark; the run layer and the inspectors read them by these ids.
// Freestanding (<stdint.h> only), as the register vocabulary beside it is: the
// effect, TUBES.COM included, and the Linux program both see this one list.
#pragma once

#include <stdint.h>

namespace marks {

enum MarkId : uint8_t {
    MARK_FRAME_START,  // the wait for retrace has ended; a: phase
    MARK_FLIP,         // the start address of the page about to be drawn; a: its segment
    MARK_PALETTE,      // a DAC entry set to a grey; a: entry, b: level
    MARK_CLEAR,        // the composer begins: Map Mask, then row 0 cleared
    MARK_DRAWER,       // a drawer call; a: band, b: shift
    MARK_BAND_COPY,    // a band's row copied down; a: band, b: bytes
    MARK_MIRROR,       // the upper half copied below the centre
    MARK_RETRACE_WAIT, // polling Input Status #1 for the next retrace
    MARK_COUNT
};

} // namespace marks
