// Frame pacing by vertical retrace, and the double-buffered page flip.
#include "control/effect.hpp"

#include "adapter/adapter.hpp"

using namespace adapter;

PageState page_state = INITIAL_PAGE_STATE;

static bool in_retrace() {
    const bool retrace = (in_byte(INPUT_STATUS_1) & STATUS_VERTICAL_RETRACE) != 0;
    io_delay();
    return retrace;
}

void wait_for_retrace() {
    mark(MARK_RETRACE_WAIT);
    // If we arrive during a retrace, let it pass first: returning now could put
    // two flips into one retrace, and the first page would never be seen.
    while (in_retrace()) {
    }
    while (!in_retrace()) {
    }
}

void flip_pages() {
    mark(MARK_FLIP, page_state.shown_page);
    const uint16_t drawn = page_state.shown_page;
    page_state.shown_page = page_state.draw_page;
    page_state.draw_page = drawn;

    // Written just after the retrace began, the start address is taken up only at
    // the next retrace: the page drawn in this frame goes on screen complete.
    out_word(CRTC_INDEX, page_state.start_word_now);

    const uint16_t word = page_state.start_word_now;
    page_state.start_word_now = page_state.start_word_next;
    page_state.start_word_next = word;
}
