// The host keyboard: what port 0x60 holds frame by frame for typed keys, key
// scripts and a view that has gone.
#include <gtest/gtest.h>

#include <vector>

#include "run/host_keyboard.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Port 0x60 after each delivery, for frames first to last.
Bytes port_after_frames(pc::Machine& machine, run::HostKeyboard& keys, uint64_t first, uint64_t last) {
    Bytes seen;
    for (uint64_t frame = first; frame <= last; ++frame) {
        keys.deliver(frame);
        seen.push_back(machine.keyboard_data());
    }
    return seen;
}

TEST(HostKeyboard, ScriptCodesForOneFrameArriveOneAFrameInOrderAndLaterOnesWait) {
    struct Case {
        std::vector<run::KeyPress> script;
        Bytes port; // after frames 0 to 7
    };
    const uint8_t idle = pc::Machine().keyboard_data(); // what port 0x60 holds at power-on
    const Case cases[] = {
        // One code a frame: each on its frame; the port keeps it until the next.
        {{{0, 0x1C}, {3, 0x9C}}, {0x1C, 0x1C, 0x1C, 0x9C, 0x9C, 0x9C, 0x9C, 0x9C}},
        // A press and release in one frame: the press is seen first, the release a frame later.
        {{{2, 0x39}, {2, 0xB9}}, {idle, idle, 0x39, 0xB9, 0xB9, 0xB9, 0xB9, 0xB9}},
        // Codes still waiting delay the next frame's, which keep their order.
        {{{2, 0x39}, {2, 0xB9}, {3, 0x1C}, {6, 0x9C}}, {idle, idle, 0x39, 0xB9, 0x1C, 0x1C, 0x9C, 0x9C}},
        {{{1, 0xE0}, {1, 0x48}, {1, 0xE0}, {1, 0xC8}}, {idle, 0xE0, 0x48, 0xE0, 0xC8, 0xC8, 0xC8, 0xC8}},
    };
    for (const Case& c : cases) {
        pc::Machine machine;
        run::HostKeyboard keys(machine, c.script);
        EXPECT_EQ(port_after_frames(machine, keys, 0, 7), c.port)
            << "first code 0x" << std::hex << int(c.script[0].code);
    }
}

TEST(HostKeyboard, AScriptIsNotCutShortByTheKeyboardsBuffer) {
    std::vector<run::KeyPress> script;
    Bytes codes;
    for (int i = 0; i < 3 * run::KeyBuffer::CAPACITY; ++i) {
        codes.push_back(static_cast<uint8_t>(i + 1));
        script.push_back({5, codes.back()});
    }
    pc::Machine machine;
    run::HostKeyboard keys(machine, script);
    const Bytes seen = port_after_frames(machine, keys, 5, 5 + codes.size() - 1);
    EXPECT_EQ(seen, codes);
}

TEST(HostKeyboard, TypedKeysArriveAByteAFrameAsTheirSet1Sequences) {
    pc::Machine machine;
    run::HostKeyboard keys(machine);
    keys.press(run::Key::space); // a tap within one frame
    keys.release(run::Key::space);
    keys.press(run::Key::up);
    EXPECT_EQ(port_after_frames(machine, keys, 1, 5), (Bytes{0x39, 0xB9, 0xE0, 0x48, 0x48}));
    EXPECT_FALSE(keys.end_requested());
}

TEST(HostKeyboard, OnceTheEndIsAskedForSpaceIsAllThePortGets) {
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "end_now" : "request_end");
        pc::Machine machine;
        run::HostKeyboard keys(machine, {{1, 0x1C}, {1, 0x9C}, {4, 0x01}});
        keys.press(run::Key::a);
        keys.deliver(1); // the script's first code
        EXPECT_EQ(machine.keyboard_data(), 0x1C);
        if (at_once) {
            keys.end_now(); // between frames, for the effect's next poll
            EXPECT_EQ(machine.keyboard_data(), run::SPACE_MAKE);
        } else {
            keys.request_end();
            EXPECT_EQ(machine.keyboard_data(), 0x1C); // from the next frame on
        }
        EXPECT_TRUE(keys.end_requested());
        keys.press(run::Key::b);
        keys.release(run::Key::b);
        // What was waiting (the script's rest, the typed key) and what comes after is dropped.
        EXPECT_EQ(port_after_frames(machine, keys, 2, 6), Bytes(5, run::SPACE_MAKE));
    }
}

} // namespace
