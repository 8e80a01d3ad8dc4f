// What the user's terminal can do, from the terminfo database (libtinfo).
#include "pc/term/terminfo.h"

#include <string_view>

// <term.h> defines macros named after every capability (lines, columns, ...): it comes last and this
// file uses none of those names.
#include <curses.h>
#include <term.h>

namespace glyph::term {

TerminalKind look_up_terminal(char const* term) {
    TerminalKind kind;
    std::string const name = term != nullptr ? term : "";
    std::string const advice =
        ": the screen needs a terminal with cursor addressing and ANSI control sequences, "
        "such as xterm, the Linux console or tmux; set TERM to name it";
    if (name.empty()) {
        kind.refusal = "TERM is not set" + advice;
        return kind;
    }
    int status = 0;
    // setupterm writes nothing when asked for the status; it reads the entry and does not touch the
    // terminal (descriptor -1: no size is asked for).
    if (::setupterm(name.c_str(), -1, &status) != OK) {
        kind.refusal = status < 0 ? "no terminfo database was found to look up TERM=" + name + advice
                                  : "TERM=" + name + " is not a terminal the terminfo database knows" + advice;
        return kind;
    }
    char* const cup = ::tigetstr(const_cast<char*>("cup"));
    bool const addressing =
        cup != nullptr && cup != reinterpret_cast<char*>(-1) && std::string_view(cup).starts_with("\x1B[");
    bool const paper = ::tigetflag(const_cast<char*>("hc")) > 0;
    bool const unnamed = ::tigetflag(const_cast<char*>("gn")) > 0;
    int const colours = ::tigetnum(const_cast<char*>("colors"));
    ::del_curterm(cur_term);
    if (!addressing || paper || unnamed) {
        kind.refusal = "TERM=" + name + " names a terminal without ANSI cursor addressing" + advice;
        return kind;
    }
    kind.colours = colours > 0 ? colours : 0;
    return kind;
}

}  // namespace glyph::term
