// The fr keyboard layout: the French AZERTY layout, as the country's DOS keyboard driver
// types it in code page 437.
//
// Source: the X keyboard configuration data (xkeyboard-config),
// /usr/share/X11/xkb/symbols/fr, "basic": the first and second level of each key. The AltGr layer holds
// the characters engraved on the country's keyboard (the third level of those keys in the same file).
// Characters outside CP437 are left out.
// The ² key types nothing with Shift, as engraved on the French keyboard (the X data adds ~ there).
// ^ and ¨ on the key right of P are dead keys.
//
// Each key below shows  |Shift  Shift+AltGr|  over  |base  AltGr|.
//
// |    |1   |2   |3   |4   |5   |6   |7   |8   |9   |0   |°   |+   |
// |²   |&   |é ~ |" # |' { |( [ |- | |è ` |_ \ |ç ^ |à @ |) ] |= } |
//     |A   |Z   |E   |R   |T   |Y   |U   |I   |O   |P   |¨   |£   |
//     |a   |z   |e   |r   |t   |y   |u   |i   |o   |p   |^   |$   |
//       |Q   |S   |D   |F   |G   |H   |J   |K   |L   |M   |%   |µ   |
//       |q   |s   |d   |f   |g   |h   |j   |k   |l   |m   |ù   |*   |
//    |>   |W   |X   |C   |V   |B   |N   |?   |.   |/   |§   |
//    |<   |w   |x   |c   |v   |b   |n   |,   |;   |:   |!   |
#include "pc/keyb/layout.h"

namespace glyph::pc::keyb {

namespace {
using namespace cp437;

// clang-format off
constexpr Layer base{
         0,      0,    '&', eacute,    '"',   '\'',    '(',    '-', egrave,    '_', ccedil, agrave,    ')',    '=',      0,      0,  // 00
       'a',    'z',    'e',    'r',    't',    'y',    'u',    'i',    'o',    'p',  dcirc,    '$',      0,      0,    'q',    's',  // 10
       'd',    'f',    'g',    'h',    'j',    'k',    'l',    'm', ugrave,   sup2,      0,    '*',    'w',    'x',    'c',    'v',  // 20
       'b',    'n',    ',',    ';',    ':',    '!',      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '<',      0,      0,  // 50
};

constexpr Layer shift{
         0,      0,    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    '0',    deg,    '+',      0,      0,  // 00
       'A',    'Z',    'E',    'R',    'T',    'Y',    'U',    'I',    'O',    'P',   duml,  pound,      0,      0,    'Q',    'S',  // 10
       'D',    'F',    'G',    'H',    'J',    'K',    'L',    'M',    '%',      0,      0,  micro,    'W',    'X',    'C',    'V',  // 20
       'B',    'N',    '?',    '.',    '/',   sect,      0,      0,      0,    ' ',      0,      0,      0,      0,      0,      0,  // 30
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 40
         0,      0,      0,      0,      0,      0,    '>',      0,      0,  // 50
};

constexpr Layer alt_gr{
         0,      0,      0,    '~',    '#',    '{',    '[',    '|',    '`',   '\\',    '^',    '@',    ']',    '}',      0,      0,  // 00
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 10
         0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,  // 20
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

Layout const& fr_layout() {
    static constexpr Layout layout{Country::Fr, base, shift, alt_gr, shift_alt_gr, true, '.'};
    return layout;
}

}  // namespace glyph::pc::keyb
