// Stand-in renderer: empty frames until the tube renderer lands.
#include "render/render.hpp"

uint16_t phase = 0;

void install_pattern_row() {}
void advance_phase() { phase = static_cast<uint16_t>((phase + 12) & 0x7FF); }
void compose_frame(uint16_t) {}
