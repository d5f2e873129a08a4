// Host keys as scan code set 1, and the keyboard buffer that hands them over one
// byte a frame.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <algorithm>
#include <map>
#include <vector>

#include "host/scancodes.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const host::ScanSequence& s) { return Bytes(s.bytes.begin(), s.bytes.begin() + s.length); }

struct KeyCase {
    SDL_Scancode key;
    Bytes make;
    Bytes release;
};

TEST(ScanCodes, KeysSendTheirSet1MakeAndBreakSequences) {
    const KeyCase cases[] = {
        {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
        {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
        {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
        {SDL_SCANCODE_F12, {0x58}, {0xD8}},
        {SDL_SCANCODE_KP_6, {0x4D}, {0xCD}},
        // The AT keyboard's additions: the same codes behind 0xE0.
        {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
        {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
        {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        // Keys a PC keyboard does not have send nothing.
        {SDL_SCANCODE_F13, {}, {}},
        {SDL_SCANCODE_AUDIOPLAY, {}, {}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(bytes(host::make_sequence(c.key)), c.make) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(bytes(host::break_sequence(c.key)), c.release) << SDL_GetScancodeName(c.key);
    }
}

TEST(ScanCodes, EveryKeyHasItsOwnMakeCodeAndBreaksWithBit7) {
    std::map<Bytes, SDL_Scancode> seen;
    int mapped = 0;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const auto key = static_cast<SDL_Scancode>(k);
        const Bytes make = bytes(host::make_sequence(key));
        if (make.empty() || key == SDL_SCANCODE_PAUSE || key == SDL_SCANCODE_PRINTSCREEN) {
            continue;
        }
        ++mapped;
        ASSERT_LE(make.size(), 2u) << SDL_GetScancodeName(key);
        if (make.size() == 2) {
            EXPECT_EQ(make[0], 0xE0) << SDL_GetScancodeName(key);
        }
        EXPECT_LT(make.back(), 0x80) << SDL_GetScancodeName(key);
        Bytes release = make;
        release.back() |= 0x80;
        EXPECT_EQ(bytes(host::break_sequence(key)), release) << SDL_GetScancodeName(key);
        // The ISO key beside Enter sits where the US backslash is; no other two
        // keys may share a code.
        if (key != SDL_SCANCODE_NONUSHASH) {
            const auto [at, fresh] = seen.emplace(make, key);
            EXPECT_TRUE(fresh) << SDL_GetScancodeName(key) << " sends the code of " << SDL_GetScancodeName(at->second);
        }
    }
    // The US layout's 101 keys less Pause and Print Screen, the two the ISO layout
    // adds, and the two Windows keys and the menu key: 99 + 2 + 3.
    EXPECT_EQ(mapped, 104);
}

TEST(KeyBuffer, HandsOverOneByteAtATimeInOrder) {
    host::KeyBuffer buffer;
    // A tap arrives as press and release in the same frame; both get through.
    buffer.push(host::make_sequence(SDL_SCANCODE_SPACE));
    buffer.push(host::break_sequence(SDL_SCANCODE_SPACE));
    buffer.push(host::make_sequence(SDL_SCANCODE_UP));
    Bytes out;
    while (const auto b = buffer.pop()) {
        out.push_back(*b);
    }
    EXPECT_EQ(out, (Bytes{0x39, 0xB9, 0xE0, 0x48}));
    EXPECT_TRUE(buffer.empty());
}

TEST(KeyBuffer, ASequenceThatDoesNotFitIsDroppedWhole) {
    host::KeyBuffer buffer;
    for (int i = 0; i < host::KeyBuffer::CAPACITY - 1; ++i) {
        buffer.push(host::make_sequence(SDL_SCANCODE_A));
    }
    buffer.push(host::make_sequence(SDL_SCANCODE_UP)); // two bytes, one free
    buffer.push(host::make_sequence(SDL_SCANCODE_B));  // fits
    Bytes out;
    while (const auto b = buffer.pop()) {
        out.push_back(*b);
    }
    ASSERT_EQ(out.size(), static_cast<size_t>(host::KeyBuffer::CAPACITY));
    EXPECT_EQ(out.back(), 0x30);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xE0), 0);

    buffer.push(host::make_sequence(SDL_SCANCODE_C)); // and the ring goes on after wrapping
    buffer.clear();
    EXPECT_FALSE(buffer.pop());
}

} // namespace
