// The effect with one page: what the second page and the flip save.
#include "whatif/whatif.hpp"

#include "adapter/adapter.hpp"
#include "control/effect.hpp"
#include "render/render.hpp"

using namespace adapter;

void run_one_page() {
    phase = 0;

    disable_interrupts();
    set_video_mode(VIDEO_MODE_320X200X16); // shows page 0 from now on
    load_palette();
    install_pattern_row();

    for (;;) {
        wait_for_retrace();
        mark(MARK_FRAME_START, phase);
        // No flip: the frame is drawn into page 0, the page on screen, while the
        // beam scans it. Rows it reaches before the drawing does still show the
        // last frame; rows the drawing has passed show this one.
        set_grey_entry(0, BUSY_GREY);
        compose_frame(PAGE_0);
        set_grey_entry(0, 0);
        advance_phase();
        if (in_byte(KEYBOARD_DATA) == SPACE_SCAN_CODE) {
            break;
        }
    }

    enable_interrupts();
    set_video_mode(VIDEO_MODE_TEXT_80X25);
    terminate(0);
}
