// Host keys as the PC's keyboard sends them: scan code set 1, and the keyboard's
// own small buffer that hands the controller one byte at a time.
#pragma once

#include <SDL_scancode.h>

#include <array>
#include <cstdint>
#include <optional>

namespace host {

// ---- scancodes.cpp ---------------------------------------------------------------

// The bytes one key event puts on the wire. Most keys send one byte; the keys the
// AT keyboard added (arrows, the navigation block, right Ctrl and Alt, keypad
// Enter and /) send the prefix 0xE0 first; Print Screen and Pause send longer
// sequences.
struct ScanSequence {
    std::array<uint8_t, 6> bytes{};
    uint8_t length = 0; // 0: the key has no code in set 1
};

// Set 1 make code sequence for a key press, and break sequence for its release
// (each code with bit 7 set; Pause has no break). Keys the PC keyboard does not
// have give an empty sequence.
ScanSequence make_sequence(SDL_Scancode key);
ScanSequence break_sequence(SDL_Scancode key);

// The keyboard's buffer. The effect reads port 0x60 once a frame with interrupts
// off, so the controller's output buffer stays full and the keyboard holds
// whatever else was typed until the byte has been read; handing over one byte a
// frame is what the hardware does. Without it, a press and release arriving
// together would leave only the release in port 0x60, and Space would never be
// seen.
class KeyBuffer {
public:
    static constexpr int CAPACITY = 16; // bytes, as in the AT keyboard's FIFO

    // Queues a whole sequence; drops it when it does not fit, so that no half
    // sequence is ever sent.
    void push(const ScanSequence& sequence);
    void clear();
    bool empty() const { return count_ == 0; }
    // The next byte for the controller, if any.
    std::optional<uint8_t> pop();

private:
    std::array<uint8_t, CAPACITY> bytes_{};
    int head_ = 0;
    int count_ = 0;
};

} // namespace host
