// The sg keyboard layout: the Swiss German layout, as the country's DOS keyboard driver
// types it in code page 437.
//
// Source: the X keyboard configuration data (xkeyboard-config),
// /usr/share/X11/xkb/symbols/ch, "basic": the first and second level of each key. The AltGr layer holds
// the characters engraved on the country's keyboard (the third level of those keys in the same file).
// Characters outside CP437 are left out.
// ^ ` ~ right of ' and ¨ right of ü are dead keys, and so is AltGr + ' (´). AltGr + 7 types |
// for the broken bar engraved there (CP437 has none).
//
// Each key below shows  |Shift  Shift+AltGr|  over  |base  AltGr|.
//
// |°   |+   |"   |*   |ç   |%   |&   |/   |(   |)   |=   |?   |`   |
// |§   |1 | |2 @ |3 # |4   |5   |6 ¬ |7 | |8 ¢ |9   |0   |' ´ |^ ~ |
//     |Q   |W   |E   |R   |T   |Z   |U   |I   |O   |P   |è   |!   |
//     |q   |w   |e   |r   |t   |z   |u   |i   |o   |p   |ü [ |¨ ] |
//       |A   |S   |D   |F   |G   |H   |J   |K   |L   |é   |à   |£   |
//       |a   |s   |d   |f   |g   |h   |j   |k   |l   |ö   |ä { |$ } |
//    |>   |Y   |X   |C   |V   |B   |N   |M   |;   |:   |_   |
//    |< \ |y   |x   |c   |v   |b   |n   |m   |,   |.   |-   |
#include "pc/keyb/layout.h"

namespace glyph::pc::keyb {

namespace {
using namespace cp437;

// clang-format off
constexpr Layer base{
         0,      0,    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    '0',   '\'',  dcirc,      0,      0,  // 00
       'q',    'w',    'e',    'r',    't',    'z',    'u',    'i',    'o',    'p',   uuml,   duml,      0,      0,    'a',    's',  // 10
       'd',    'f',    'g',    'h',    'j',    'k',    'l',   ouml,   auml,   sect,      0,    '$',    'y',    'x',    'c',    'v',  // 20
       'b',    'n',    'm',    ',',    '.',    '-',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '<',      0,      0,  // 50
};

constexpr Layer shift{
         0,      0,    '+',    '"',    '*', ccedil,    '%',    '&',    '/',    '(',    ')',    '=',    '?', dgrave,      0,      0,  // 00
       'Q',    'W',    'E',    'R',    'T',    'Z',    'U',    'I',    'O',    'P', egrave,    '!',      0,      0,    'A',    'S',  // 10
       'D',    'F',    'G',    'H',    'J',    'K',    'L', eacute, agrave,    deg,      0,  pound,    'Y',    'X',    'C',    'V',  // 20
       'B',    'N',    'M',    ';',    ':',    '_',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '>',      0,      0,  // 50
};

constexpr Layer alt_gr{
         0,      0,    '|',    '@',    '#',      0,      0,   not_,    '|',   cent,      0,      0, dacute, dtilde,      0,      0,  // 00
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,    '[',    ']',      0,      0,      0,      0,  // 10
         0,      0,      0,      0,      0,      0,      0,      0,    '{',      0,      0,    '}',      0,      0,      0,      0,  // 20
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,   '\\',      0,      0,  // 50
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

Layout const& sg_layout() {
    static constexpr Layout layout{Country::Sg, base, shift, alt_gr, shift_alt_gr, true, '.'};
    return layout;
}

}  // namespace glyph::pc::keyb
