// The entry and the frame loop: prepare the display, draw one frame per retrace
// until Space is pressed, hand the display back in text mode.
#include "control/effect.hpp"

#include "adapter/adapter.hpp"
#include "render/render.hpp"

using namespace adapter;

void run_effect() {
    // The run's only variables start from their initial values every run, so that
    // a host running the effect more than once sees the same frames each time.
    page_state = INITIAL_PAGE_STATE;
    phase = 0;

    // Interrupts stay off for the whole run: no timer tick or keyboard interrupt
    // steals time from a frame, and the keyboard controller keeps the last scan
    // code it received for us to poll.
    disable_interrupts();
    set_video_mode(VIDEO_MODE_320X200X16); // also clears display memory
    load_palette();
    install_pattern_row();

    for (;;) {
        wait_for_retrace();
        mark(MARK_FRAME_START, phase);
        flip_pages();
        set_grey_entry(0, BUSY_GREY); // the background shows grey while we draw...
        compose_frame(page_state.draw_page);
        set_grey_entry(0, 0); // ...and black again once the frame is done
        advance_phase();
        // One read a frame, whatever it holds: a key pressed before the start, or
        // released since, is still there. Only Space's press code ends the run.
        if (in_byte(KEYBOARD_DATA) == SPACE_SCAN_CODE) {
            break;
        }
    }

    enable_interrupts();
    set_video_mode(VIDEO_MODE_TEXT_80X25);
    terminate(0);
}
