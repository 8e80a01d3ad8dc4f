// The form of a national layout: per-layer tables indexed by set-1 make code, shared by the layout files.
//
// Each layout file holds four layers (base, Shift, AltGr, Shift + AltGr) of the keys that type
// characters: the number row, the three letter rows, the ISO 102nd key (56) and the space bar. An entry is
// the CP437 character the key types in that layer, 0 when it types nothing there, or one of the dead-key
// marks below (1 to 5, values no character key ever types). Keys that are not character keys (Esc,
// Backspace, Tab, Enter, the function keys, the keypad, the grey keys) are the same in every country and
// live in shared_keys.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/keyb/keyboard_driver.h"

namespace glyph::pc::keyb {

// Make codes 00..58: everything a 102-key keyboard sends without E0 (F12 is 58).
inline constexpr std::size_t make_code_count = 0x59;
using Layer = std::array<std::uint8_t, make_code_count>;

// The dead keys a layout can have. The mark is what the layer tables hold for such a key.
enum class DeadKey : std::uint8_t { Circumflex = 1, Grave, Acute, Diaeresis, Tilde };
inline constexpr std::uint8_t dead_key_first = 1;
inline constexpr std::uint8_t dead_key_last = 5;

struct Layout {
    Country country;
    Layer base, shift, alt_gr, shift_alt_gr;
    // Whether right Alt is AltGr. Without it both Alt keys are Alt, as on the PC's own BIOS.
    bool has_alt_gr;
    // The character of the keypad's decimal key with Num Lock on ('.' or ',').
    std::uint8_t keypad_decimal;
};

// The eight layouts, one file each.
Layout const& us_layout();
Layout const& uk_layout();
Layout const& fr_layout();
Layout const& gr_layout();
Layout const& it_layout();
Layout const& sp_layout();
Layout const& sf_layout();
Layout const& sg_layout();

Layout const& layout_of(Country country);

// Code page 437 positions of the characters the layouts use beyond ASCII, named as in HTML; and the
// dead-key marks, named so that the tables read like the keyboards they picture.
namespace cp437 {
// clang-format off
inline constexpr std::uint8_t Ccedil = 0x80, uuml   = 0x81, eacute = 0x82, acirc  = 0x83, auml   = 0x84;
inline constexpr std::uint8_t agrave = 0x85, aring  = 0x86, ccedil = 0x87, ecirc  = 0x88, euml   = 0x89;
inline constexpr std::uint8_t egrave = 0x8A, iuml   = 0x8B, icirc  = 0x8C, igrave = 0x8D, Auml   = 0x8E;
inline constexpr std::uint8_t Aring  = 0x8F, Eacute = 0x90, ocirc  = 0x93, ouml   = 0x94, ograve = 0x95;
inline constexpr std::uint8_t ucirc  = 0x96, ugrave = 0x97, yuml   = 0x98, Ouml   = 0x99, Uuml   = 0x9A;
inline constexpr std::uint8_t cent   = 0x9B, pound  = 0x9C, aacute = 0xA0, iacute = 0xA1, oacute = 0xA2;
inline constexpr std::uint8_t uacute = 0xA3, ntilde = 0xA4, Ntilde = 0xA5, ordf   = 0xA6, ordm   = 0xA7;
inline constexpr std::uint8_t iquest = 0xA8, not_   = 0xAA, iexcl  = 0xAD, szlig  = 0xE1, micro  = 0xE6;
inline constexpr std::uint8_t deg    = 0xF8, middot = 0xFA, sup2   = 0xFD;
// CP437 has no section sign among its upper half; the DOS drivers type the glyph at 15h, which the PC's
// character generator draws as a section sign.
inline constexpr std::uint8_t sect   = 0x15;

inline constexpr std::uint8_t dcirc  = static_cast<std::uint8_t>(DeadKey::Circumflex);
inline constexpr std::uint8_t dgrave = static_cast<std::uint8_t>(DeadKey::Grave);
inline constexpr std::uint8_t dacute = static_cast<std::uint8_t>(DeadKey::Acute);
inline constexpr std::uint8_t duml   = static_cast<std::uint8_t>(DeadKey::Diaeresis);
inline constexpr std::uint8_t dtilde = static_cast<std::uint8_t>(DeadKey::Tilde);
// clang-format on
}  // namespace cp437

}  // namespace glyph::pc::keyb
