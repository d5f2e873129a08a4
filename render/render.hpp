// The tube renderer: the tube image and its pattern row, the position table, the
// eight shift-specialised drawers and the band composer.
#pragma once

#include <stdint.h>

// ---- pattern.cpp ---------------------------------------------------------------

// Writes the pre-shifted tube bytes into row 200 of both pages. Once, at start-up,
// while the adapter is still in the mode set's write mode 0 with function replace.
void install_pattern_row();

// ---- positions.cpp -------------------------------------------------------------

extern uint16_t phase; // byte offset into the position table; a multiple of 4 below 2048

void advance_phase();

// ---- compose.cpp ---------------------------------------------------------------

// Builds the whole figure in the page at segment draw_page, at the current phase.
// The page is an argument rather than read from the program's page state so that
// the renderer depends on the adapter alone.
void compose_frame(uint16_t draw_page);
