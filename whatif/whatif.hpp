// What if: the effect's frame made another way, each way a small program of its
// own, built from the effect's own pieces (control/, render/) and written as
// plainly. The effect itself never changes for them; an inspector runs one on a
// second emulated PC beside the effect to show what the difference costs.
//
// Each program starts up as the effect does (interrupts off, mode 0x0D, the
// palette, the pattern row) and runs its frame loop until a key poll reads
// Space's press code, then hands the display back in text mode and ends.
#pragma once

// The band copies and the mirror made without the latches: plane by plane, a
// read through Read Map Select and a write through Map Mask for each byte of
// each plane the figure uses, where a latched copy moves all four planes with
// one read and one write. The drawers are the effect's own.
[[noreturn]] void run_no_latches();

// One page: no flip, every frame drawn into the page the CRTC shows, so the beam
// scans the figure while it is being drawn.
[[noreturn]] void run_one_page();
