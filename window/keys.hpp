// The window's keys as a person reads them, written once: `tubes --help`,
// docs/keys.md and tubes(1) are all made from this table (cli/help.cpp, and
// tubes-docs for the pages), so that none of them says otherwise than another.
// What the keys do is window.cpp's; the inspector's keys are its commands'
// table (explain/commands.cpp).
#pragma once

#include <cstddef>
#include <iterator>

namespace window {

struct KeyInfo {
    const char* key;         // "Alt+Enter"; or what happens, when it is no key: "closing the window"
    bool is_key;             // a key to press (set in bold in the man page), or a situation (in italics)
    const char* description; // sentences, the same in --help, docs/keys.md and the man page
};

inline constexpr KeyInfo KEYS[] = {
    {"Space", true, "Ends the effect through its own exit path (exit status 0)."},
    {"Alt+Enter", true, "Full screen, or back."},
    {"F12", true,
     "Saves the picture as the window shows it, sharp-scaled at 4:3 and the window's size, as tubes-NNNN.png in "
     "the current directory (the lowest number from 0001 up that is free, never replacing a file), and names the "
     "file and the command for the frame's exact 320x200 pixels: tubes record --frames N --output frame.png."},
    {"any other key", false,
     "Reaches the emulated keyboard controller (port 0x60) as scan code set 1 make and break codes; the effect "
     "ignores it, as on the real machine."},
    {"closing the window", false,
     "Presses Space; so does another program destroying the window (xdotool windowclose). A display that goes "
     "away (its X server ends) ends the program with one line and exit status 1."},
};
constexpr size_t KEY_COUNT = std::size(KEYS);
static_assert(KEY_COUNT == 5, "Space, Alt+Enter, F12, the other keys and closing the window");

} // namespace window
