// What colours the terminal we run in can show, from TERM, COLORTERM and the
// terminfo database.
#include "terminal/terminal.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

// After our own headers: term.h defines macros named like ordinary words
// (columns, lines), so nothing may come after it.
#include <curses.h>
#include <term.h>

namespace terminal {

Colours colours_for(const char* term, const char* colorterm) {
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
        return Colours::none;
    }
    // No terminfo capability says "24-bit": terminals that take the 38;2 and
    // 48;2 sequences say so in COLORTERM.
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return Colours::truecolour;
    }
    // A terminal terminfo knows to have no colour (vt100, vt220) gets none; one
    // it does not know is taken to have the 256 of every current emulator.
    int status = 0;
    if (setupterm(term, -1, &status) == OK) {
        const int colours = tigetnum(const_cast<char*>("colors"));
        del_curterm(cur_term);
        if (colours < 8) {
            return Colours::none;
        }
    }
    return Colours::grey_ramp;
}

Colours environment_colours() { return colours_for(std::getenv("TERM"), std::getenv("COLORTERM")); }

} // namespace terminal
