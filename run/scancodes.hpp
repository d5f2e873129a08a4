// Host keys as the PC's keyboard sends them: scan code set 1, and the keyboard's
// own small buffer that hands the controller one byte at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace run {

// A key by its position on the keyboard, named by its USB HID usage (Keyboard/Keypad
// page). Every host speaks in these: SDL's SDL_Scancode values are these usages,
// and a browser's KeyboardEvent.code names are defined by them. Keys without a name
// here still pass through as their usage number and have no set 1 code.
enum class Key : uint16_t {
    a = 0x04,
    b = 0x05,
    c = 0x06,
    d = 0x07,
    e = 0x08,
    f = 0x09,
    g = 0x0A,
    h = 0x0B,
    i = 0x0C,
    j = 0x0D,
    k = 0x0E,
    l = 0x0F,
    m = 0x10,
    n = 0x11,
    o = 0x12,
    p = 0x13,
    q = 0x14,
    r = 0x15,
    s = 0x16,
    t = 0x17,
    u = 0x18,
    v = 0x19,
    w = 0x1A,
    x = 0x1B,
    y = 0x1C,
    z = 0x1D,
    digit_1 = 0x1E,
    digit_2 = 0x1F,
    digit_3 = 0x20,
    digit_4 = 0x21,
    digit_5 = 0x22,
    digit_6 = 0x23,
    digit_7 = 0x24,
    digit_8 = 0x25,
    digit_9 = 0x26,
    digit_0 = 0x27,
    enter = 0x28,
    escape = 0x29,
    backspace = 0x2A,
    tab = 0x2B,
    space = 0x2C,
    minus = 0x2D,
    equals = 0x2E,
    left_bracket = 0x2F,
    right_bracket = 0x30,
    backslash = 0x31,
    non_us_hash = 0x32,
    semicolon = 0x33,
    apostrophe = 0x34,
    grave = 0x35,
    comma = 0x36,
    period = 0x37,
    slash = 0x38,
    caps_lock = 0x39,
    f1 = 0x3A,
    f2 = 0x3B,
    f3 = 0x3C,
    f4 = 0x3D,
    f5 = 0x3E,
    f6 = 0x3F,
    f7 = 0x40,
    f8 = 0x41,
    f9 = 0x42,
    f10 = 0x43,
    f11 = 0x44,
    f12 = 0x45,
    print_screen = 0x46,
    scroll_lock = 0x47,
    pause = 0x48,
    insert = 0x49,
    home = 0x4A,
    page_up = 0x4B,
    delete_key = 0x4C,
    end = 0x4D,
    page_down = 0x4E,
    right = 0x4F,
    left = 0x50,
    down = 0x51,
    up = 0x52,
    num_lock = 0x53,
    keypad_divide = 0x54,
    keypad_multiply = 0x55,
    keypad_minus = 0x56,
    keypad_plus = 0x57,
    keypad_enter = 0x58,
    keypad_1 = 0x59,
    keypad_2 = 0x5A,
    keypad_3 = 0x5B,
    keypad_4 = 0x5C,
    keypad_5 = 0x5D,
    keypad_6 = 0x5E,
    keypad_7 = 0x5F,
    keypad_8 = 0x60,
    keypad_9 = 0x61,
    keypad_0 = 0x62,
    keypad_period = 0x63,
    non_us_backslash = 0x64,
    application = 0x65,
    left_ctrl = 0xE0,
    left_shift = 0xE1,
    left_alt = 0xE2,
    left_gui = 0xE3,
    right_ctrl = 0xE4,
    right_shift = 0xE5,
    right_alt = 0xE6,
    right_gui = 0xE7,
};

// Space's make code in set 1: the one key the effect acts on, and what a front end
// presses for it when its view is gone (see HostKeyboard).
constexpr uint8_t SPACE_MAKE = 0x39;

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
ScanSequence make_sequence(Key key);
ScanSequence break_sequence(Key key);

// The keyboard's buffer (see also HostKeyboard). The effect reads port 0x60 once a frame with interrupts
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

} // namespace run
