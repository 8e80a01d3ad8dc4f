// What the user's terminal can do, from the terminfo database.
//
// The screen is drawn with ECMA-48 control sequences (cursor position, erase, select graphic rendition),
// which every terminal emulator in use speaks. Whether the terminal named by TERM is one of them is not
// assumed: its terminfo entry must have cursor addressing (`cup`) in that form, and must not be a
// hard-copy or generic terminal (`hc`, `gn`). Its number of colours (`colors`) tells whether the colour
// screen can be shown in colour. References: terminfo(5), curs_terminfo(3X) (setupterm, tigetstr,
// tigetnum, tigetflag).
#pragma once

#include <string>

namespace glyph::term {

struct TerminalKind {
    // Empty when the screen can be shown; else what is missing, for the user.
    std::string refusal;
    // The terminal's colours: 0 when it has none (or does not say).
    int colours = 0;
};

// Looks `term` (the value of TERM; null or empty: not set) up in the terminfo database.
TerminalKind look_up_terminal(char const* term);

}  // namespace glyph::term
