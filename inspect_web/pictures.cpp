// The inspector page's pictures: the monitor, display memory and the event plot,
// in the canvas's byte order.
#include "inspect_web/pictures.hpp"

#include <algorithm>
#include <vector>

#include "explain/pictures.hpp"

namespace inspect_web {

// `kept` must already hold FRAME_WIDTH x FRAME_HEIGHT pixels, since it is read and written through
// a bare pointer and never resized.
explain::PlotPicture::Rows screen_pixels(const pc::Machine& machine, std::vector<uint32_t>& kept) {
    // One pass, as the screen is taken at every frame: turned, compared and kept.
    const uint32_t* from = machine.frame_in_progress().pixels.data();
    uint32_t* to = kept.data();
    explain::PlotPicture::Rows rows{pc::FRAME_HEIGHT, 0};
    for (int y = 0; y < pc::FRAME_HEIGHT; ++y) {
        uint32_t differs = 0;
        for (int x = 0; x < pc::FRAME_WIDTH; ++x, ++from, ++to) {
            const uint32_t pixel = rgba(*from);
            // Any changed bit in the row leaves this non-zero, so the row is judged once at its
            // end instead of pixel by pixel.
            differs |= pixel ^ *to;
            *to = pixel;
        }
        if (differs) {
            // The result is one span, unchanged rows between included: changes in rows 10 and 50
            // give [10, 51).
            rows.first = std::min(rows.first, y);
            rows.end = y + 1;
        }
    }
    // With no change the span is still {FRAME_HEIGHT, 0}; the caller gets a default Rows instead.
    return rows.empty() ? explain::PlotPicture::Rows{} : rows;
}

void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out) {
    // Filled first and then turned in place. rgba() swaps red and blue, so a second turn would
    // swap them back.
    explain::page_pixels(machine, start, plane, out);
    for (int i = 0; i < pc::FRAME_WIDTH * pc::FRAME_HEIGHT; ++i) {
        out[i] = rgba(out[i]);
    }
}

void brighten_writes(const std::vector<explain::RecentWrite>& writes, uint64_t fade, uint16_t start, uint32_t* out) {
    constexpr uint16_t PAGE_BYTES = pc::FRAME_WIDTH / 8 * pc::FRAME_HEIGHT;
    // Oldest first, so that the newest write of a byte is the one that shows.
    for (auto w = writes.rbegin(); w != writes.rend(); ++w) {
        // The cast wraps at 64 KiB, so a page may run over the window's end: start 0xFFF0 and
        // offset 0x0010 give 32. An offset just below `start` wraps to a large value and fails the
        // test that follows.
        const auto within = static_cast<uint16_t>(w->offset - start);
        // The age test also guards the weight: `fade - w->age` cannot go below zero, and a `fade`
        // of 0 skips every write before the division.
        if (within >= PAGE_BYTES || w->age >= fade) {
            continue;
        }
        // Half way to white for the last operation, nothing at `fade`.
        const uint32_t weight = static_cast<uint32_t>(128 * (fade - w->age) / fade);
        // 40 bytes make a row and each byte is 8 pixels: byte 85 is row 2, pixels 40 to 47.
        uint32_t* pixel = out + within / 40 * pc::FRAME_WIDTH + within % 40 * 8;
        for (int i = 0; i < 8; ++i) {
            const uint32_t p = pixel[i];
            uint32_t mixed = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t c = p >> shift & 0xFF;
                mixed |= (c + ((0xFF - c) * weight >> 8)) << shift;
            }
            pixel[i] = mixed;
        }
    }
}

explain::PlotPicture::Rows plot_pixels(const run::Stepper& stepper, const explain::Controller& controller,
                                       uint32_t* out) {
    explain::PlotPicture::Rows rows;
    // This call also fills `rows`, so it has to come before the loop that takes its bounds from
    // them.
    const std::vector<uint32_t>& kept = controller.kept_plot(stepper, &rows);
    for (size_t i = static_cast<size_t>(rows.first) * explain::PLOT_WIDTH;
         i < static_cast<size_t>(rows.end) * explain::PLOT_WIDTH; ++i) {
        out[i] = rgba(kept[i]);
    }
    return rows;
}

// `kept` must be at least as large as `fresh`, and `width` not zero. The pixels are copied as they
// are, with no change of byte order.
explain::PlotPicture::Rows changed_rows(const std::vector<uint32_t>& fresh, std::vector<uint32_t>& kept, int width) {
    explain::PlotPicture::Rows rows{static_cast<int>(fresh.size()) / width, 0};
    for (int y = 0; y < static_cast<int>(fresh.size()) / width; ++y) {
        const auto from = fresh.begin() + static_cast<ptrdiff_t>(y) * width;
        const auto to = kept.begin() + static_cast<ptrdiff_t>(y) * width;
        if (!std::equal(from, from + width, to)) {
            std::copy(from, from + width, to);
            rows.first = std::min(rows.first, y);
            rows.end = y + 1;
        }
    }
    return rows.empty() ? explain::PlotPicture::Rows{} : rows;
}

} // namespace inspect_web
