// The screen in the terminal: the bytes the renderer sends for small changes (only changed cells),
// attributes to colours and monochrome styles, the cursor, and what a menu move and a change of mask
// cost in bytes.
#include "pc/term/screen_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace glyph::term {
namespace {

std::string printable(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) text += c == 0x1B ? std::string("\\e") : std::string(1, static_cast<char>(c));
    return text;
}

// A screen of blanks in attribute 7 with helpers to write into it, and a renderer that has already
// sent it once, so each test sees only the bytes of its own change.
struct Screen {
    explicit Screen(Display display = Display::Colour, RendererOptions options = {})
        : display(display), renderer(out, options), cells(kScreenBytes) {
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        frame();
    }
    void put(int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
        for (char c : text) {
            std::size_t at = static_cast<std::size_t>((row * kColumns + column++) * 2);
            cells[at] = static_cast<std::uint8_t>(c);
            cells[at + 1] = attribute;
        }
    }
    void attribute(int row, int column, int count, std::uint8_t attribute) {
        for (int k = 0; k < count; ++k)
            cells[static_cast<std::size_t>((row * kColumns + column + k) * 2 + 1)] = attribute;
    }
    // The bytes the next frame sends.
    std::string frame() {
        out.clear();
        renderer.render(cells, cursor, display);
        return out.text();
    }

    Display display;
    pc::CapturedOutput out;
    ScreenRenderer renderer;
    std::vector<std::uint8_t> cells;
    ScreenCursor cursor{.row = 0, .column = 0, .start_line = 6, .end_line = 7};
};

TEST(ScreenRenderer, FirstFrameDrawsEverythingThenNothingUnchanged) {
    pc::CapturedOutput out;
    ScreenRenderer renderer(out);
    std::vector<std::uint8_t> cells(kScreenBytes, 0);
    renderer.render(cells, {}, Display::Colour);
    std::string first = out.text();
    EXPECT_EQ(first.substr(0, 13), "\x1B[H\x1B[0;30;40m");  // cell 00/00: a blank in black on black
    EXPECT_EQ(std::count(first.begin(), first.end(), ' '), kColumns * kRows + 1);  // + the " q" of the cursor
    out.clear();
    renderer.render(cells, {}, Display::Colour);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(renderer.last_frame_bytes(), 0u);
}

TEST(ScreenRenderer, OnlyChangedCellsAreSent) {
    struct Case {
        char const* what;
        void (*change)(Screen&);
        std::string_view bytes;
    };
    // clang-format off
    const Case kCases[] = {
        {"one character", [](Screen& s) { s.put(4, 9, "X"); }, "\x1B[5;10HX\x1B[H"},
        {"a word", [](Screen& s) { s.put(4, 9, "Hallo"); }, "\x1B[5;10HHallo\x1B[H"},
        {"a colour", [](Screen& s) { s.put(4, 9, "A", 0x1E); }, "\x1B[5;10H\x1B[93;44mA\x1B[H"},
        {"two cells far apart", [](Screen& s) { s.put(4, 9, "X"); s.put(4, 20, "Y"); },
         "\x1B[5;10HX\x1B[10CY\x1B[H"},
        {"two cells close together", [](Screen& s) { s.put(4, 9, "X"); s.put(4, 12, "Y"); },
         "\x1B[5;10HX  Y\x1B[H"},
        {"two rows", [](Screen& s) { s.put(1, 0, "a"); s.put(2, 79, "b"); }, "\x1B[2Ha\x1B[3;80Hb\x1B[H"},
        {"code page 437", [](Screen& s) { s.put(0, 1, "\xC9\xCD\xBB"); }, "\x1B[C╔═╗\x1B[H"},
        {"blinking", [](Screen& s) { s.put(0, 1, "!", 0x87); }, "\x1B[C\x1B[5m!\x1B[H"},
        {"bright white on red, then back", [](Screen& s) { s.put(0, 1, "a", 0x4F); s.put(0, 2, "b"); },
         "\x1B[C\x1B[97;41ma\x1B[37;40mb\x1B[H"},
        {"the cursor moves", [](Screen& s) { s.cursor.row = 22; s.cursor.column = 1; }, "\x1B[23;2H"},
        {"the cursor hides", [](Screen& s) { s.cursor.start_line = 0x20; s.cursor.end_line = 0x2E; }, "\x1B[?25l"},
        {"the cursor becomes a block", [](Screen& s) { s.cursor.start_line = 0; s.cursor.end_line = 14; },
         "\x1B[1 q"},
        {"start below end hides it", [](Screen& s) { s.cursor.start_line = 7; s.cursor.end_line = 6; }, "\x1B[?25l"},
    };
    // clang-format on
    for (auto const& c : kCases) {
        Screen screen;
        c.change(screen);
        EXPECT_EQ(printable(screen.frame()), printable(c.bytes)) << c.what;
        EXPECT_EQ(screen.frame(), "") << c.what << ": sent twice";
    }
}

TEST(ScreenRenderer, MonochromeAttributes) {
    struct Case {
        std::uint8_t attribute;
        std::string_view bytes;
    };
    // clang-format off
    const Case kCases[] = {
        {0x07, "\x1B[CM\x1B[H"},            // normal: nothing changes
        {0x01, "\x1B[C\x1B[4mM\x1B[H"},     // underline
        {0x09, "\x1B[C\x1B[1;4mM\x1B[H"},   // intense underline
        {0x0F, "\x1B[C\x1B[1mM\x1B[H"},     // intense
        {0x70, "\x1B[C\x1B[7mM\x1B[H"},     // inverse
        {0xF0, "\x1B[C\x1B[7;5mM\x1B[H"},   // inverse blinking
        {0x87, "\x1B[C\x1B[5mM\x1B[H"},     // blinking
        {0x00, "\x1B[C \x1B[H"},            // not shown
        {0x88, "\x1B[C \x1B[H"},
    };
    // clang-format on
    for (auto const& c : kCases) {
        Screen screen(Display::Monochrome);
        screen.cursor = {.row = 0, .column = 0, .start_line = 11, .end_line = 12};
        // The monochrome adapter's usual cursor, lines 11-12 of its 14, is an underline.
        EXPECT_NE(screen.frame().find("\x1B[3 q"), std::string::npos);
        screen.put(0, 1, "M", c.attribute);
        EXPECT_EQ(printable(screen.frame()), printable(c.bytes)) << "attribute " << int(c.attribute);
    }
}

TEST(ScreenRenderer, BrightBackgroundInsteadOfBlinkAndAsciiCharset) {
    Screen screen(Display::Colour, {.charset = Charset::Ascii, .blink = BlinkStyle::BrightBackground});
    screen.put(0, 1, "\xC9\xCD\xB3", 0xC7);
    EXPECT_EQ(printable(screen.frame()), printable("\x1B[C\x1B[101m+=|\x1B[H"));
}

TEST(ScreenRenderer, InvalidateSendsEverythingAgain) {
    Screen screen;
    screen.renderer.invalidate();
    std::string again = screen.frame();
    EXPECT_GE(again.size(), static_cast<std::size_t>(kColumns * kRows));
    EXPECT_EQ(again.substr(0, 21), "\x1B[0m\x1B[2J\x1B[H\x1B[0;37;40m");
    // A change of display kind is a new picture too.
    screen.display = Display::Monochrome;
    EXPECT_GE(screen.frame().size(), static_cast<std::size_t>(kColumns * kRows));
}

// A screen like the editor's main menu: a double frame, title fields, five menu items, one of them
// highlighted with the inverse bar.
void draw_menu_mask(Screen& s, int highlighted) {
    s.put(0, 0, "\xC9" + std::string(78, '\xCD') + "\xBB");
    for (int row = 1; row < 24; ++row) {
        s.put(row, 0, "\xBA");
        s.put(row, 79, "\xBA");
    }
    s.put(24, 0, "\xC8" + std::string(78, '\xCD') + "\xBC");
    s.put(1, 1, "Glyph-Deck Editor", 0x0F);
    s.put(2, 40, "Tastatur k  Version 1.0   Belegung us");
    char const* items[] = {"1  Strings laden", "2  Piktogramme bearbeiten", "3  Tastatur lesen", "4  Tastaturbild",
                           "5  Hilfe"};
    for (int k = 0; k < 5; ++k) {
        std::string line = items[k];
        line.resize(50, ' ');
        s.put(9 + k, 16, line);
    }
    s.attribute(9 + highlighted, 16, 1, 0x70);
    s.attribute(9 + highlighted, 18, 48, 0x70);
}

TEST(ScreenRenderer, BytesForAMenuMoveAndAChangeOfMask) {
    Screen screen;
    draw_menu_mask(screen, 0);
    std::size_t first_mask = screen.frame().size();

    draw_menu_mask(screen, 1);
    std::size_t menu_move = screen.frame().size();

    // A change of mask: the work area filled with other text, the fields rewritten.
    for (int row = 4; row < 21; ++row) {
        std::string line;
        for (int column = 1; column < 79; ++column) line += static_cast<char>('a' + (row * 7 + column) % 26);
        screen.put(row, 1, line, row % 2 ? 0x07 : 0x1F);
    }
    screen.put(1, 1, "Piktogramm-Editor                     ", 0x0F);
    std::size_t mask_change = screen.frame().size();

    std::printf("[ measure  ] first mask %zu bytes, menu move %zu bytes, change of mask %zu bytes\n", first_mask,
                menu_move, mask_change);
    ::testing::Test::RecordProperty("menu_move_bytes", static_cast<int>(menu_move));
    ::testing::Test::RecordProperty("mask_change_bytes", static_cast<int>(mask_change));
    // Two rows of 50 cells change their attribute: the bar leaves one and reaches the other.
    EXPECT_LT(menu_move, 2u * 50 + 64);
    EXPECT_LT(mask_change, first_mask * 2);
}

}  // namespace
}  // namespace glyph::term
