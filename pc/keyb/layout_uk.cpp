// The uk keyboard layout: the United Kingdom layout, as the country's DOS keyboard driver
// types it in code page 437.
//
// Source: the X keyboard configuration data (xkeyboard-config),
// /usr/share/X11/xkb/symbols/gb, "basic": the first and second level of each key. The AltGr layer holds
// the characters engraved on the country's keyboard (the third level of those keys in the same file).
// Characters outside CP437 are left out.
// AltGr + ` types the broken bar engraved on that key; CP437 has no broken bar, so it types |.
//
// Each key below shows  |Shift  Shift+AltGr|  over  |base  AltGr|.
//
// |¬   |!   |"   |£   |$   |%   |^   |&   |*   |(   |)   |_   |+   |
// |` | |1   |2   |3   |4   |5   |6   |7   |8   |9   |0   |-   |=   |
//     |Q   |W   |E   |R   |T   |Y   |U   |I   |O   |P   |{   |}   |
//     |q   |w   |e   |r   |t   |y   |u   |i   |o   |p   |[   |]   |
//       |A   |S   |D   |F   |G   |H   |J   |K   |L   |:   |@   |~   |
//       |a   |s   |d   |f   |g   |h   |j   |k   |l   |;   |'   |#   |
//    ||   |Z   |X   |C   |V   |B   |N   |M   |<   |>   |?   |
//    |\   |z   |x   |c   |v   |b   |n   |m   |,   |.   |/   |
#include "pc/keyb/layout.h"

namespace glyph::pc::keyb {

namespace {
using namespace cp437;

// clang-format off
constexpr Layer base{
         0,      0,    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    '0',    '-',    '=',      0,      0,  // 00
       'q',    'w',    'e',    'r',    't',    'y',    'u',    'i',    'o',    'p',    '[',    ']',      0,      0,    'a',    's',  // 10
       'd',    'f',    'g',    'h',    'j',    'k',    'l',    ';',   '\'',    '`',      0,    '#',    'z',    'x',    'c',    'v',  // 20
       'b',    'n',    'm',    ',',    '.',    '/',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,   '\\',      0,      0,  // 50
};

constexpr Layer shift{
         0,      0,    '!',    '"',  pound,    '$',    '%',    '^',    '&',    '*',    '(',    ')',    '_',    '+',      0,      0,  // 00
       'Q',    'W',    'E',    'R',    'T',    'Y',    'U',    'I',    'O',    'P',    '{',    '}',      0,      0,    'A',    'S',  // 10
       'D',    'F',    'G',    'H',    'J',    'K',    'L',    ':',    '@',   not_,      0,    '~',    'Z',    'X',    'C',    'V',  // 20
       'B',    'N',    'M',    '<',    '>',    '?',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '|',      0,      0,  // 50
};

constexpr Layer alt_gr{
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 00
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 10
         0,      0,      0,      0,      0,      0,      0,      0,      0,    '|',      0,      0,      0,      0,      0,      0,  // 20
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,      0,      0,      0,  // 50
};

constexpr Layer shift_alt_gr{
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 00
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 10
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 20
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,      0,      0,      0,  // 50
};
// clang-format on

}  // namespace

Layout const& uk_layout() {
    static constexpr Layout layout{Country::Uk, base, shift, alt_gr, shift_alt_gr, true, '.'};
    return layout;
}

}  // namespace glyph::pc::keyb
