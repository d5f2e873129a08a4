// The beam: scan-out of each row as the beam reaches it, Input Status #1, the
// vertical retrace with its start-address latch, and frame delivery.
//
// The CRTC runs 449 lines of 800 dots. Lines 0-399 are displayed, each row of the
// 320x200 picture on two of them; line 412 starts the vertical retrace. Rather
// than step dot by dot, the machine keeps the tick of the next thing the beam does
// (a row start, the retrace start, the end of the frame) and catches up whenever a
// bus operation's end passes it.
#include "pc/scanout.hpp"

#include <algorithm>
#include <cstring>

namespace pc {

using namespace vga;

namespace {

// Spreads a plane byte over the eight pixels it covers: bit 7 - k, pixel k's bit
// in plane p, goes to bit 4 * (7 - k) + p, so that the four planes ORed together
// give pixel k's colour index in nibble 7 - k.
// One table per plane, already shifted to the plane's bit of the nibble.
using Spread = std::array<std::array<uint32_t, 256>, 4>;
constexpr Spread make_spread() {
    Spread table{};
    for (int plane = 0; plane < 4; ++plane) {
        for (int b = 0; b < 256; ++b) {
            for (int bit = 0; bit < 8; ++bit) {
                table[plane][b] |= static_cast<uint32_t>((b >> bit) & 1) << (4 * bit + plane);
            }
        }
    }
    return table;
}
constexpr Spread SPREAD = make_spread();
static_assert(SPREAD[0][0x80] == 0x10000000 && SPREAD[0][0x01] == 0x1 && SPREAD[3][0xFF] == 0x88888888);

constexpr int ROW_BYTES = FRAME_WIDTH / 8;
static_assert(ROW_BYTES % 2 == 0);

// The planes of byte columns c and c + 1 as one number.
uint64_t pair_at(const uint32_t* planes, int c) {
    uint64_t pair;
    std::memcpy(&pair, planes + c, sizeof pair);
    return pair;
}

} // namespace

// ---- Scan-out's bookkeeping -----------------------------------------------------

Machine::~Machine() = default; // here, where ScanOut is known

void Machine::colours_changed() { scan_->colours_stale = true; }

void Machine::forget_shown_rows() {
    ScanOut& scan = *scan_;
    scan.colours_stale = true;
    scan.shown_rows = {}; // the frame is black now, whatever the rows held
    scan.last_delivered = 0;
    scan.rewritten = {};
}

void Machine::update_colours() {
    ScanOut& scan = *scan_;
    scan.colours_stale = false;
    const std::array<uint32_t, 16> colours = index_colours();
    if (scan.colours_id != 0 && colours == scan.colours) {
        return;
    }
    scan.colours = colours;
    for (int pair = 0; pair < 256; ++pair) {
        scan.colour_pairs[pair] = {colours[pair >> 4], colours[pair & 0xF]};
    }
    // The frame-time indicator flips between two tables every frame: know them again.
    for (const ScanOut::KnownColours& known : scan.known_colours) {
        if (known.id != 0 && known.colours == colours) {
            scan.colours_id = known.id;
            return;
        }
    }
    scan.colours_id = scan.next_colours_id++;
    scan.known_colours[scan.next_known_slot] = {scan.colours_id, colours};
    scan.next_known_slot = (scan.next_known_slot + 1) % scan.known_colours.size();
}

// ---- The beam ---------------------------------------------------------------------

void Machine::schedule_next_event() {
    if (next_row_ < FRAME_HEIGHT) {
        next_event_ = frame_origin_ + 2 * next_row_ * TICKS_PER_LINE;
    } else if (!retrace_passed_) {
        next_event_ = frame_origin_ + RETRACE_FIRST_LINE * TICKS_PER_LINE;
    } else {
        next_event_ = frame_origin_ + TICKS_PER_FRAME;
    }
}

void Machine::restart_crtc_frame() {
    frame_origin_ = now_;
    next_row_ = 0;
    retrace_passed_ = false;
    retraces_ = 0;
    scan_->status_until = 0;
    scan_->quiet_polls_until = ScanOut::NEVER;
    schedule_next_event();
}

void Machine::run_events() {
    while (now_ >= next_event_) {
        if (next_row_ < FRAME_HEIGHT) {
            if (mode_ == VIDEO_MODE_320X200X16) {
                scan_row(next_row_);
            }
            ++next_row_;
            schedule_next_event();
        } else if (!retrace_passed_) {
            // The state moves on before the frame hook runs, so that a hook that
            // throws leaves the machine consistent.
            const Ticks at = next_event_;
            retrace_passed_ = true;
            schedule_next_event();
            start_retrace(at);
        } else {
            frame_origin_ += TICKS_PER_FRAME;
            next_row_ = 0;
            retrace_passed_ = false;
            schedule_next_event();
        }
    }
}

void Machine::scan_row(int row) {
    ScanOut& scan = *scan_;
    if (scan.colours_stale) {
        update_colours();
    }
    const uint32_t first = crtc_.latched_start_address + static_cast<uint32_t>(ROW_BYTES * row);
    ScanOut::ShownRow& shown = scan.shown_rows[row];
    std::array<uint32_t, ROW_BYTES> planes_of;
    const uint32_t* row_planes = &vram_[first & 0xFFFF];
    if ((first & 0xFFFF) + ROW_BYTES > 0x10000) { // the row wraps round the planes' end
        for (int column = 0; column < ROW_BYTES; ++column) {
            planes_of[column] = vram_[(first + column) & 0xFFFF];
        }
        row_planes = planes_of.data();
    }
    // Where the row differs from what the frame holds: with the same colours,
    // only the bytes of the planes that changed, eight pixels each.
    int from = 0;
    int to = ROW_BYTES - 1;
    if (shown.colours_id == scan.colours_id) {
        if (std::memcmp(shown.planes.data(), row_planes, sizeof(shown.planes)) == 0) {
            return; // the frame already holds this row's pixels
        }
        // Two byte columns at a time, then which of the two.
        const uint32_t* known = shown.planes.data();
        while (pair_at(known, from) == pair_at(row_planes, from)) {
            from += 2;
        }
        from += known[from] == row_planes[from];
        to = ROW_BYTES - 2;
        while (pair_at(known, to) == pair_at(row_planes, to)) {
            to -= 2;
        }
        to += known[to + 1] != row_planes[to + 1];
    }
    shown.colours_id = scan.colours_id;
    std::memcpy(&shown.planes[static_cast<size_t>(from)], row_planes + from,
                static_cast<size_t>(to - from + 1) * sizeof(uint32_t));
    Frame::Columns& rewritten = scan.rewritten[static_cast<size_t>(row)];
    const auto begin = static_cast<uint16_t>(from * 8);
    const auto end = static_cast<uint16_t>((to + 1) * 8);
    rewritten = rewritten.begin == rewritten.end
                    ? Frame::Columns{begin, end}
                    : Frame::Columns{std::min(rewritten.begin, begin), std::max(rewritten.end, end)};

    uint32_t* out = &frame_.pixels[static_cast<size_t>(row) * FRAME_WIDTH + static_cast<size_t>(from) * 8];
    const ScanOut::ColourPair* pairs = scan.colour_pairs.data();
    for (int column = from; column <= to; ++column) {
        const uint32_t planes = row_planes[column];
        const uint32_t pixels = SPREAD[0][planes & 0xFF] | SPREAD[1][(planes >> 8) & 0xFF] |
                                SPREAD[2][(planes >> 16) & 0xFF] | SPREAD[3][planes >> 24];
        // Two pixels at a time: the byte of their two colour indices picks both colours.
        std::memcpy(out + 0, &pairs[pixels >> 24], sizeof(ScanOut::ColourPair));
        std::memcpy(out + 2, &pairs[(pixels >> 16) & 0xFF], sizeof(ScanOut::ColourPair));
        std::memcpy(out + 4, &pairs[(pixels >> 8) & 0xFF], sizeof(ScanOut::ColourPair));
        std::memcpy(out + 6, &pairs[pixels & 0xFF], sizeof(ScanOut::ColourPair));
        out += 8;
    }
}

void Machine::start_retrace(Ticks at) {
    // The CRTC takes the start address up here and uses it from line 0 of the next
    // frame: a start address written after this moment waits for the next retrace.
    crtc_.latched_start_address = crtc_.start_address;
    ++retraces_;

    if (!status_polled_) {
        counters_.busy_ticks = at - period_start_; // never polled: busy the whole period
    }
    last_counters_ = counters_;
    counters_ = FrameCounters{};
    status_polled_ = false;
    period_start_ = at;

    // Rows 0-199 of this CRTC frame were scanned since the previous retrace. The
    // first retrace after the mode set closes a partial picture, never delivered.
    if (mode_ == VIDEO_MODE_320X200X16 && retraces_ >= 2 && hook_) {
        frame_.number = retraces_ - 1;
        ScanOut& scan = *scan_;
        frame_.changes_since = scan.last_delivered;
        frame_.changed = scan.rewritten;
        scan.rewritten = {};
        scan.last_delivered = frame_.number;
        hook_(frame_);
    }
}

int Machine::beam_line() const { return static_cast<int>(((now_ - frame_origin_) % TICKS_PER_FRAME) / TICKS_PER_LINE); }

int Machine::beam_dot() const { return static_cast<int>(((now_ - frame_origin_) % TICKS_PER_LINE) / TICKS_PER_DOT); }

uint8_t Machine::input_status() const {
    // Once the clock's events have run, the beam is within the current CRTC frame.
    const Ticks into_frame = now_ - frame_origin_;
    uint8_t status = 0;
    if (into_frame >= RETRACE_FIRST_LINE * TICKS_PER_LINE && into_frame < (RETRACE_LAST_LINE + 1) * TICKS_PER_LINE) {
        status |= STATUS_VERTICAL_RETRACE;
    }
    if (into_frame >= DISPLAYED_LINES * TICKS_PER_LINE ||
        into_frame % TICKS_PER_LINE >= DISPLAYED_DOTS * TICKS_PER_DOT) {
        status |= STATUS_DISPLAY_INACTIVE;
    }
    return status;
}

uint8_t Machine::poll_status() {
    // A wait for retrace reads the status a few thousand times a frame, and it
    // changes only twice a displayed line and twice in the vertical blank.
    ScanOut& scan = *scan_;
    if (now_ < scan.status_until) {
        return scan.status;
    }
    const Ticks into_frame = now_ - frame_origin_;
    const Ticks line = into_frame / TICKS_PER_LINE;
    Ticks change;
    if (line < DISPLAYED_LINES) {
        const Ticks blank = line * TICKS_PER_LINE + DISPLAYED_DOTS * TICKS_PER_DOT;
        change = into_frame < blank ? blank : (line + 1) * TICKS_PER_LINE;
    } else if (line < RETRACE_FIRST_LINE) {
        change = RETRACE_FIRST_LINE * TICKS_PER_LINE;
    } else if (line <= RETRACE_LAST_LINE) {
        change = (RETRACE_LAST_LINE + 1) * TICKS_PER_LINE;
    } else {
        change = TICKS_PER_FRAME;
    }
    scan.status = input_status();
    scan.status_until = frame_origin_ + change;
    return scan.status;
}

void Machine::wait_for_status_change() {
    const Ticks into_frame = (now_ - frame_origin_) % TICKS_PER_FRAME;
    const Ticks retrace_start = RETRACE_FIRST_LINE * TICKS_PER_LINE;
    const Ticks retrace_end = (RETRACE_LAST_LINE + 1) * TICKS_PER_LINE;
    Ticks target;
    if (into_frame < retrace_start) {
        target = retrace_start;
    } else if (into_frame < retrace_end) {
        target = retrace_end;
    } else {
        target = TICKS_PER_FRAME + retrace_start;
    }
    advance(target - into_frame);
}

} // namespace pc
