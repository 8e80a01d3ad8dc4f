// Code page 437 on the terminal: spot checks of the table, its fallback and the way back.
#include "pc/term/cp437.h"

#include <gtest/gtest.h>

namespace glyph::term {
namespace {

TEST(Cp437, ScreenGlyphsOfTheCodePage) {
    struct Case {
        std::uint8_t code;
        std::string_view utf8;
    };
    // clang-format off
    constexpr Case kCases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x0D, "♪"}, {0x10, "►"}, {0x1A, "→"}, {0x1F, "▼"},
        {'A', "A"}, {'~', "~"}, {0x7F, "⌂"}, {0x81, "ü"}, {0x84, "ä"}, {0x8E, "Ä"}, {0x94, "ö"},
        {0x99, "Ö"}, {0x9A, "Ü"}, {0xE1, "ß"}, {0x9C, "£"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"},
        {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xC5, "┼"}, {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"},
        {0xC8, "╚"}, {0xBC, "╝"}, {0xCB, "╦"}, {0xDA, "┌"}, {0xD9, "┘"}, {0xDB, "█"}, {0xDF, "▀"},
        {0xE3, "π"}, {0xF8, "°"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    // clang-format on
    for (auto const& c : kCases) EXPECT_EQ(cp437_to_utf8(c.code), c.utf8) << "code " << int(c.code);
}

TEST(Cp437, AsciiFallbackKeepsTheShapes) {
    EXPECT_EQ(cp437_to_ascii('a'), 'a');
    EXPECT_EQ(cp437_to_ascii(0xC9), '+');  // ╔
    EXPECT_EQ(cp437_to_ascii(0xCD), '=');  // ═
    EXPECT_EQ(cp437_to_ascii(0xC4), '-');  // ─
    EXPECT_EQ(cp437_to_ascii(0xBA), '|');  // ║
    EXPECT_EQ(cp437_to_ascii(0xB3), '|');  // │
    EXPECT_EQ(cp437_to_ascii(0xB1), '#');  // ▒
    EXPECT_EQ(cp437_to_ascii(0x84), 'a');  // ä
    EXPECT_EQ(cp437_to_ascii(0x9A), 'U');  // Ü
    for (int c = 0; c < 256; ++c) {
        char a = cp437_to_ascii(static_cast<std::uint8_t>(c));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "code " << c;
    }
}

TEST(Cp437, EveryCharacterComesBack) {
    for (int c = 1; c < 256; ++c) {
        char32_t u = kCp437ToUnicode[static_cast<std::size_t>(c)];
        auto back = cp437_from_unicode(u);
        ASSERT_TRUE(back.has_value()) << "code " << c;
        // 20-7E are ASCII; the glyphs of the control positions come back as their codes.
        EXPECT_EQ(*back, c) << "code " << c;
    }
    EXPECT_FALSE(cp437_from_unicode(U'€').has_value());
    EXPECT_EQ(cp437_string_to_utf8("\xC9\xCD\xBB Gr\x81\xE1"), "╔═╗ Grüß");
}

}  // namespace
}  // namespace glyph::term
