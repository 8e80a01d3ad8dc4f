// Code page 437, the PC's character set, in Unicode and in plain ASCII.
//
// One table holds the Unicode code point of every one of the 256 characters as the PC's text screen
// draws them: the positions of the control codes 01-1F and 7F show their screen glyphs (smileys, card
// suits, arrows, the house), 00 shows as a blank. A second table is the fallback for terminals that
// cannot show UTF-8: the nearest ASCII character for each cell (box drawing as + - |, shades as #,
// accented letters without their accents). cp437_from_unicode goes the other way, for text typed on
// a UTF-8 terminal. Header only, everything constexpr, so that the emulated keyboard's tool and the
// tests use the same tables.
//
// Source: the IBM PC character set as listed by the Unicode Consortium's mapping of code page 437
// (unicode.org/Public/MAPPINGS/VENDORS/MICSFT/PC/CP437.TXT) for 20-FF, and the glyph column of the
// same code page's usual screen rendering for 01-1F and 7F.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace glyph::term {

// clang-format off
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 00
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 10
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 20
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 30
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 40
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 50
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 60
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 70
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F0
};

// The nearest ASCII character of each cell, for terminals without UTF-8. Single lines become - | +, double
// lines = | +, shades #, the full and half blocks #, letters lose their accents.
inline constexpr std::string_view kCp437ToAscii =
    " ooovcs.oOo??Jj*"   // 00  smileys, suits, bullets, notes, sun
    "><|!PS_|^v><L-^v"   // 10  triangles, arrows, pilcrow, section
    " !\"#$%&'()*+,-./"  // 20
    "0123456789:;<=>?"   // 30
    "@ABCDEFGHIJKLMNO"   // 40
    "PQRSTUVWXYZ[\\]^_"  // 50
    "`abcdefghijklmno"   // 60
    "pqrstuvwxyz{|}~^"   // 70  7F the house
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--24!<>"   // A0
    "###|++++++|+++++"   // B0  shades, then lines and corners
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0  corners, then the blocks
    "aBgpSsutFTOdifen"   // E0  Greek letters and signs
    "=+><||/~o..vn2# ";  // F0
// clang-format on

static_assert(kCp437ToAscii.size() == 256, "one ASCII fallback per character");

// A character's UTF-8 bytes, at most three for code page 437.
struct Utf8Char {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
    constexpr std::string_view view() const { return {bytes.data(), size}; }
};

constexpr Utf8Char utf8_encode(char32_t code_point) {
    Utf8Char out;
    if (code_point < 0x80) {
        out.bytes[0] = static_cast<char>(code_point);
        out.size = 1;
    } else if (code_point < 0x800) {
        out.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
        out.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        out.size = 2;
    } else if (code_point < 0x10000) {
        out.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
        out.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        out.size = 3;
    } else {
        out.bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
        out.bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out.bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
        out.size = 4;
    }
    return out;
}

// Every character's UTF-8 form, built once at compile time from the table above.
inline constexpr std::array<Utf8Char, 256> kCp437Utf8 = [] {
    std::array<Utf8Char, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = utf8_encode(kCp437ToUnicode[i]);
    return table;
}();

// How a cell's character looks on a UTF-8 terminal.
constexpr std::string_view cp437_to_utf8(std::uint8_t character) { return kCp437Utf8[character].view(); }

// How a cell's character looks on an ASCII terminal.
constexpr char cp437_to_ascii(std::uint8_t character) { return kCp437ToAscii[character]; }

// The code page 437 character for a code point typed on a UTF-8 terminal; nothing when the code page
// has none. ASCII maps to itself (control codes included); the screen glyphs of 01-1F and 7F map back
// to their codes, and U+00A0 (no-break space) to FF.
constexpr std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
    if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
    for (std::size_t i = 1; i < kCp437ToUnicode.size(); ++i) {
        if (i >= 0x20 && i < 0x7F) continue;
        if (kCp437ToUnicode[i] == code_point) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// The code point of the UTF-8 sequence at the start of `text` and its length in bytes; nothing when the
// bytes there are not a complete, shortest-form UTF-8 sequence (RFC 3629).
constexpr std::optional<std::pair<char32_t, std::size_t>> utf8_decode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = code << 6 | (byte(i) & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair<char32_t, std::size_t>{code, length};
}

// A UTF-8 text (an argument, a host file name) in code page 437: ASCII stays, every other character
// becomes its byte 80-FF, a character the code page lacks becomes '?' (the screen glyphs of the control
// positions, ☺ and the like, too: they are no characters there), and a byte that is no UTF-8 (a name
// from another encoding) is kept as it is.
inline std::string utf8_string_to_cp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto const decoded = utf8_decode(text);
        if (!decoded) {
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        auto const cp437 = cp437_from_unicode(decoded->first);
        if (decoded->first < 0x80) {
            out += static_cast<char>(decoded->first);
        } else {
            out += cp437 && *cp437 >= 0x80 ? static_cast<char>(*cp437) : '?';
        }
        text.remove_prefix(decoded->second);
    }
    return out;
}

// A code page 437 text for the host's UTF-8 side: ASCII (control codes included) stays, 80-FF become
// the characters they stand for.
inline std::string cp437_high_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out.append(cp437_to_utf8(byte));
        }
    }
    return out;
}

// A whole string of code page 437 bytes as UTF-8 (a screen row made readable, the keyboard's texts).
inline std::string cp437_string_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.append(cp437_to_utf8(static_cast<std::uint8_t>(c)));
    return out;
}

}  // namespace glyph::term
