// Keys (USB HID usages) as scan code set 1, and the keyboard buffer that hands them over one
// byte a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run/scancodes.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// The key's USB HID usage, for messages.
std::string name(run::Key key) {
    char text[16];
    std::snprintf(text, sizeof text, "usage 0x%02X", static_cast<unsigned>(key));
    return text;
}

Bytes bytes(const run::ScanSequence& s) { return Bytes(s.bytes.begin(), s.bytes.begin() + s.length); }

struct KeyCase {
    run::Key key;
    Bytes make;
    Bytes release;
};

TEST(ScanCodes, KeysSendTheirSet1MakeAndBreakSequences) {
    const KeyCase cases[] = {
        {run::Key::space, {0x39}, {0xB9}},
        {run::Key::escape, {0x01}, {0x81}},
        {run::Key::a, {0x1E}, {0x9E}},
        {run::Key::enter, {0x1C}, {0x9C}},
        {run::Key::left_shift, {0x2A}, {0xAA}},
        {run::Key::f12, {0x58}, {0xD8}},
        {run::Key::keypad_6, {0x4D}, {0xCD}},
        // The AT keyboard's additions: the same codes behind 0xE0.
        {run::Key::right, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {run::Key::keypad_enter, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {run::Key::right_ctrl, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {run::Key::right_alt, {0xE0, 0x38}, {0xE0, 0xB8}},
        {run::Key::keypad_divide, {0xE0, 0x35}, {0xE0, 0xB5}},
        {run::Key::print_screen, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {run::Key::pause, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        // Keys a PC keyboard does not have send nothing.
        {static_cast<run::Key>(0x68), {}, {}}, // F13
        {static_cast<run::Key>(0xE8), {}, {}}, // past the modifiers
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(bytes(run::make_sequence(c.key)), c.make) << name(c.key);
        EXPECT_EQ(bytes(run::break_sequence(c.key)), c.release) << name(c.key);
    }
}

TEST(ScanCodes, EveryKeyHasItsOwnMakeCodeAndBreaksWithBit7) {
    std::map<Bytes, run::Key> seen;
    int mapped = 0;
    for (int k = 0; k < 0x400; ++k) {
        const auto key = static_cast<run::Key>(k);
        const Bytes make = bytes(run::make_sequence(key));
        if (make.empty() || key == run::Key::pause || key == run::Key::print_screen) {
            continue;
        }
        ++mapped;
        ASSERT_LE(make.size(), 2u) << name(key);
        if (make.size() == 2) {
            EXPECT_EQ(make[0], 0xE0) << name(key);
        }
        EXPECT_LT(make.back(), 0x80) << name(key);
        Bytes release = make;
        release.back() |= 0x80;
        EXPECT_EQ(bytes(run::break_sequence(key)), release) << name(key);
        // The ISO key beside Enter sits where the US backslash is; no other two
        // keys may share a code.
        if (key != run::Key::non_us_hash) {
            const auto [at, fresh] = seen.emplace(make, key);
            EXPECT_TRUE(fresh) << name(key) << " sends the code of " << name(at->second);
        }
    }
    // The US layout's 101 keys less Pause and Print Screen, the two the ISO layout
    // adds, and the two Windows keys and the menu key: 99 + 2 + 3.
    EXPECT_EQ(mapped, 104);
}

TEST(KeyBuffer, HandsOverOneByteAtATimeInOrder) {
    run::KeyBuffer buffer;
    // A tap arrives as press and release in the same frame; both get through.
    buffer.push(run::make_sequence(run::Key::space));
    buffer.push(run::break_sequence(run::Key::space));
    buffer.push(run::make_sequence(run::Key::up));
    Bytes out;
    while (const auto b = buffer.pop()) {
        out.push_back(*b);
    }
    EXPECT_EQ(out, (Bytes{0x39, 0xB9, 0xE0, 0x48}));
    EXPECT_TRUE(buffer.empty());
}

TEST(KeyBuffer, ASequenceThatDoesNotFitIsDroppedWhole) {
    run::KeyBuffer buffer;
    for (int i = 0; i < run::KeyBuffer::CAPACITY - 1; ++i) {
        buffer.push(run::make_sequence(run::Key::a));
    }
    buffer.push(run::make_sequence(run::Key::up)); // two bytes, one free
    buffer.push(run::make_sequence(run::Key::b));  // fits
    Bytes out;
    while (const auto b = buffer.pop()) {
        out.push_back(*b);
    }
    ASSERT_EQ(out.size(), static_cast<size_t>(run::KeyBuffer::CAPACITY));
    EXPECT_EQ(out.back(), 0x30);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xE0), 0);

    buffer.push(run::make_sequence(run::Key::c)); // and the ring goes on after wrapping
    buffer.clear();
    EXPECT_FALSE(buffer.pop());
}

} // namespace
