// The gr keyboard layout: the German QWERTZ layout, as the country's DOS keyboard driver
// types it in code page 437.
//
// Source: the X keyboard configuration data (xkeyboard-config),
// /usr/share/X11/xkb/symbols/de, "basic": the first and second level of each key. The AltGr layer holds
// the characters engraved on the country's keyboard (the third level of those keys in the same file).
// Characters outside CP437 are left out.
// The keypad's decimal key types a comma with Num Lock on, as in the same file ("kpdl(comma)").
// ^ left of 1 and ´ ` right of ß are dead keys. AltGr + 3 (³) types nothing: CP437 has no ³.
//
// Each key below shows  |Shift  Shift+AltGr|  over  |base  AltGr|.
//
// |°   |!   |"   |§   |$   |%   |&   |/   |(   |)   |=   |?   |`   |
// |^   |1   |2 ² |3   |4   |5   |6   |7 { |8 [ |9 ] |0 } |ß \ |´   |
//     |Q   |W   |E   |R   |T   |Z   |U   |I   |O   |P   |Ü   |*   |
//     |q @ |w   |e   |r   |t   |z   |u   |i   |o   |p   |ü   |+ ~ |
//       |A   |S   |D   |F   |G   |H   |J   |K   |L   |Ö   |Ä   |'   |
//       |a   |s   |d   |f   |g   |h   |j   |k   |l   |ö   |ä   |#   |
//    |>   |Y   |X   |C   |V   |B   |N   |M   |;   |:   |_   |
//    |< | |y   |x   |c   |v   |b   |n   |m µ |,   |.   |-   |
#include "pc/keyb/layout.h"

namespace glyph::pc::keyb {

namespace {
using namespace cp437;

// clang-format off
constexpr Layer base{
         0,      0,    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    '0',  szlig, dacute,      0,      0,  // 00
       'q',    'w',    'e',    'r',    't',    'z',    'u',    'i',    'o',    'p',   uuml,    '+',      0,      0,    'a',    's',  // 10
       'd',    'f',    'g',    'h',    'j',    'k',    'l',   ouml,   auml,  dcirc,      0,    '#',    'y',    'x',    'c',    'v',  // 20
       'b',    'n',    'm',    ',',    '.',    '-',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '<',      0,      0,  // 50
};

constexpr Layer shift{
         0,      0,    '!',    '"',   sect,    '$',    '%',    '&',    '/',    '(',    ')',    '=',    '?', dgrave,      0,      0,  // 00
       'Q',    'W',    'E',    'R',    'T',    'Z',    'U',    'I',    'O',    'P',   Uuml,    '*',      0,      0,    'A',    'S',  // 10
       'D',    'F',    'G',    'H',    'J',    'K',    'L',   Ouml,   Auml,    deg,      0,   '\'',    'Y',    'X',    'C',    'V',  // 20
       'B',    'N',    'M',    ';',    ':',    '_',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '>',      0,      0,  // 50
};

constexpr Layer alt_gr{
         0,      0,      0,   sup2,      0,      0,      0,      0,    '{',    '[',    ']',    '}',   '\\',      0,      0,      0,  // 00
       '@',      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,    '~',      0,      0,      0,      0,  // 10
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 20
         0,      0,  micro,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '|',      0,      0,  // 50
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

Layout const& gr_layout() {
    static constexpr Layout layout{Country::Gr, base, shift, alt_gr, shift_alt_gr, true, ','};
    return layout;
}

}  // namespace glyph::pc::keyb
