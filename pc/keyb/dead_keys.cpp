// The dead keys of the national drivers and the accented letters of code page 437 they compose.
//
// The compositions are every accented letter that code page 437 holds (IBM's code page 437 chart): an
// accent followed by a letter CP437 has no accented form for (Â, À, ý ...) yields the accent and then the
// letter, as the drivers do with a key that does not combine. CP437 has no acute accent and no diaeresis
// of its own: alone they type the apostrophe and the double quote, the nearest characters it has.
#include "pc/keyb/dead_keys.h"

#include <array>

namespace glyph::pc::keyb {

namespace {

using namespace cp437;

struct Composition {
    DeadKey dead_key;
    std::uint8_t letter;
    std::uint8_t composed;
};

// clang-format off
constexpr std::array<Composition, 27> compositions{{
    {DeadKey::Circumflex, 'a', acirc},  {DeadKey::Circumflex, 'e', ecirc},  {DeadKey::Circumflex, 'i', icirc},
    {DeadKey::Circumflex, 'o', ocirc},  {DeadKey::Circumflex, 'u', ucirc},
    {DeadKey::Grave, 'a', agrave},      {DeadKey::Grave, 'e', egrave},      {DeadKey::Grave, 'i', igrave},
    {DeadKey::Grave, 'o', ograve},      {DeadKey::Grave, 'u', ugrave},
    {DeadKey::Acute, 'a', aacute},      {DeadKey::Acute, 'e', eacute},      {DeadKey::Acute, 'i', iacute},
    {DeadKey::Acute, 'o', oacute},      {DeadKey::Acute, 'u', uacute},      {DeadKey::Acute, 'E', Eacute},
    {DeadKey::Diaeresis, 'a', auml},    {DeadKey::Diaeresis, 'e', euml},    {DeadKey::Diaeresis, 'i', iuml},
    {DeadKey::Diaeresis, 'o', ouml},    {DeadKey::Diaeresis, 'u', uuml},    {DeadKey::Diaeresis, 'y', yuml},
    {DeadKey::Diaeresis, 'A', Auml},    {DeadKey::Diaeresis, 'O', Ouml},    {DeadKey::Diaeresis, 'U', Uuml},
    {DeadKey::Tilde, 'n', ntilde},      {DeadKey::Tilde, 'N', Ntilde},
}};
// clang-format on

}  // namespace

std::uint8_t accent_of(DeadKey dead_key) {
    switch (dead_key) {
        case DeadKey::Circumflex: return '^';
        case DeadKey::Grave: return '`';
        case DeadKey::Acute: return '\'';
        case DeadKey::Diaeresis: return '"';
        case DeadKey::Tilde: return '~';
    }
    return '?';
}

std::optional<std::uint8_t> compose(DeadKey dead_key, std::uint8_t letter) {
    for (auto const& entry : compositions)
        if (entry.dead_key == dead_key && entry.letter == letter) return entry.composed;
    return std::nullopt;
}

}  // namespace glyph::pc::keyb
