// Key positions (USB HID usages) translated to PC scan code set 1.
#include "run/scancodes.hpp"

namespace run {
namespace {

constexpr uint8_t EXTENDED = 0xE0; // prefix of the keys the AT keyboard added
constexpr uint8_t RELEASE = 0x80;  // set 1: a break code is the make code with bit 7 set

struct KeyCode {
    Key key;
    uint8_t make;
    bool extended;
};

// By position on the 101/102-key keyboard, row by row. Set 1 is what software
// reads from port 0x60: the keyboard controller translates the keyboard's own set
// 2 into it, so DOS programs have always seen these numbers.
constexpr KeyCode KEY_CODES[] = {
    {Key::escape, 0x01, false},
    {Key::f1, 0x3B, false},
    {Key::f2, 0x3C, false},
    {Key::f3, 0x3D, false},
    {Key::f4, 0x3E, false},
    {Key::f5, 0x3F, false},
    {Key::f6, 0x40, false},
    {Key::f7, 0x41, false},
    {Key::f8, 0x42, false},
    {Key::f9, 0x43, false},
    {Key::f10, 0x44, false},
    {Key::f11, 0x57, false},
    {Key::f12, 0x58, false},
    {Key::scroll_lock, 0x46, false},

    {Key::grave, 0x29, false},
    {Key::digit_1, 0x02, false},
    {Key::digit_2, 0x03, false},
    {Key::digit_3, 0x04, false},
    {Key::digit_4, 0x05, false},
    {Key::digit_5, 0x06, false},
    {Key::digit_6, 0x07, false},
    {Key::digit_7, 0x08, false},
    {Key::digit_8, 0x09, false},
    {Key::digit_9, 0x0A, false},
    {Key::digit_0, 0x0B, false},
    {Key::minus, 0x0C, false},
    {Key::equals, 0x0D, false},
    {Key::backspace, 0x0E, false},

    {Key::tab, 0x0F, false},
    {Key::q, 0x10, false},
    {Key::w, 0x11, false},
    {Key::e, 0x12, false},
    {Key::r, 0x13, false},
    {Key::t, 0x14, false},
    {Key::y, 0x15, false},
    {Key::u, 0x16, false},
    {Key::i, 0x17, false},
    {Key::o, 0x18, false},
    {Key::p, 0x19, false},
    {Key::left_bracket, 0x1A, false},
    {Key::right_bracket, 0x1B, false},
    {Key::backslash, 0x2B, false},

    {Key::caps_lock, 0x3A, false},
    {Key::a, 0x1E, false},
    {Key::s, 0x1F, false},
    {Key::d, 0x20, false},
    {Key::f, 0x21, false},
    {Key::g, 0x22, false},
    {Key::h, 0x23, false},
    {Key::j, 0x24, false},
    {Key::k, 0x25, false},
    {Key::l, 0x26, false},
    {Key::semicolon, 0x27, false},
    {Key::apostrophe, 0x28, false},
    {Key::non_us_hash, 0x2B, false}, // the ISO keyboard's key beside Enter
    {Key::enter, 0x1C, false},

    {Key::left_shift, 0x2A, false},
    {Key::non_us_backslash, 0x56, false}, // the 102nd key, beside left Shift
    {Key::z, 0x2C, false},
    {Key::x, 0x2D, false},
    {Key::c, 0x2E, false},
    {Key::v, 0x2F, false},
    {Key::b, 0x30, false},
    {Key::n, 0x31, false},
    {Key::m, 0x32, false},
    {Key::comma, 0x33, false},
    {Key::period, 0x34, false},
    {Key::slash, 0x35, false},
    {Key::right_shift, 0x36, false},

    {Key::left_ctrl, 0x1D, false},
    {Key::left_gui, 0x5B, true},
    {Key::left_alt, 0x38, false},
    {Key::space, SPACE_MAKE, false},
    {Key::right_alt, 0x38, true},
    {Key::right_gui, 0x5C, true},
    {Key::application, 0x5D, true},
    {Key::right_ctrl, 0x1D, true},

    {Key::insert, 0x52, true},
    {Key::home, 0x47, true},
    {Key::page_up, 0x49, true},
    {Key::delete_key, 0x53, true},
    {Key::end, 0x4F, true},
    {Key::page_down, 0x51, true},
    {Key::up, 0x48, true},
    {Key::left, 0x4B, true},
    {Key::down, 0x50, true},
    {Key::right, 0x4D, true},

    {Key::num_lock, 0x45, false},
    {Key::keypad_divide, 0x35, true},
    {Key::keypad_multiply, 0x37, false},
    {Key::keypad_minus, 0x4A, false},
    {Key::keypad_7, 0x47, false},
    {Key::keypad_8, 0x48, false},
    {Key::keypad_9, 0x49, false},
    {Key::keypad_plus, 0x4E, false},
    {Key::keypad_4, 0x4B, false},
    {Key::keypad_5, 0x4C, false},
    {Key::keypad_6, 0x4D, false},
    {Key::keypad_1, 0x4F, false},
    {Key::keypad_2, 0x50, false},
    {Key::keypad_3, 0x51, false},
    {Key::keypad_enter, 0x1C, true},
    {Key::keypad_0, 0x52, false},
    {Key::keypad_period, 0x53, false},
};

const KeyCode* find(Key key) {
    for (const KeyCode& code : KEY_CODES) {
        if (code.key == key) {
            return &code;
        }
    }
    return nullptr;
}

ScanSequence sequence(std::initializer_list<uint8_t> bytes) {
    ScanSequence s;
    for (uint8_t b : bytes) {
        s.bytes[s.length++] = b;
    }
    return s;
}

} // namespace

ScanSequence make_sequence(Key key) {
    // Print Screen pretends to be a fake left Shift plus an extended keypad *;
    // Pause pretends to be Ctrl+Num Lock behind the prefix 0xE1, press and
    // release at once.
    if (key == Key::print_screen) {
        return sequence({EXTENDED, 0x2A, EXTENDED, 0x37});
    }
    if (key == Key::pause) {
        return sequence({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    }
    const KeyCode* code = find(key);
    if (code == nullptr) {
        return {};
    }
    return code->extended ? sequence({EXTENDED, code->make}) : sequence({code->make});
}

ScanSequence break_sequence(Key key) {
    if (key == Key::print_screen) {
        return sequence({EXTENDED, 0xB7, EXTENDED, 0xAA});
    }
    if (key == Key::pause) {
        return {};
    }
    ScanSequence s = make_sequence(key);
    if (s.length > 0) {
        s.bytes[s.length - 1] |= RELEASE;
    }
    return s;
}

void KeyBuffer::push(const ScanSequence& sequence) {
    if (count_ + sequence.length > CAPACITY) {
        return;
    }
    for (int i = 0; i < sequence.length; ++i) {
        bytes_[(head_ + count_) % CAPACITY] = sequence.bytes[i];
        ++count_;
    }
}

void KeyBuffer::clear() {
    head_ = 0;
    count_ = 0;
}

std::optional<uint8_t> KeyBuffer::pop() {
    if (count_ == 0) {
        return std::nullopt;
    }
    const uint8_t byte = bytes_[head_];
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    return byte;
}

} // namespace run
