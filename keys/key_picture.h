// The Glyph-Deck's keys as its keyboard picture shows them: each key's box and neighbours on the
// 80 x 25 screen, its name and its display, for every board type, model letter and national layout.
//
// One table for everyone who names or draws a key: the editor's key table (editor/shell/key_table)
// is made from it, and so are the emulated keyboard's legends and places (device/key_table), which
// deckemu's show, JSON, live view and pictures and deckpict's captions use. So a key has one name
// everywhere: on board type 1 the key above PF13 is "PF 4" in the editor and in deckemu alike.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace glyph::keys {

constexpr int kKeyCount = 128;

// A key's box on the screen (columns and rows, 1-based; all zero: the key has no box) and the keys
// next to it that way (-1: none; all zero with the box).
struct KeyBox {
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int16_t left = -1, right = -1, up = -1, down = -1;
    bool drawn() const { return x2 != 0; }
};

// A stretch of line (x1, y1, x2, y2) the picture removes again; all zero: none.
using Segment = std::array<std::int16_t, 4>;

// The picture of one keyboard: boxes and names of keys 0..127 and the line that opens the return key
// into its L shape. Names are code page 437 as the editor stores them (at most 5 characters; some end
// in a blank, which the editor centres with the rest).
struct KeyPicture {
    std::array<KeyBox, kKeyCount> boxes{};
    std::array<std::string_view, kKeyCount> names{};
    Segment erase{};
};

// The built-in standard picture: the function-key block F 1..F10 (keys 94..103) left of the main
// block, the programmable rows PF 1..PF12 (104..115) and PF13..PF24 (116..127) above it.
KeyBox standard_box(int key);
std::string_view standard_name(int key);
std::uint8_t standard_lcd_type(int key);  // 0 none, 1 narrow 8 x 12, 2 wide 20 x 8

// Whether the model has the left function-key block: not on board types 1 and 3, nor on the board
// type 4 models o, n, p and v, which have the alternative picture (everything moved left, the two
// programmable rows exchanged).
bool has_left_block(int board_type, char letter);

// The picture for a board type (0..4), identification letter and layout number (1 us, 2 uk, 3 fr,
// 4 gr, 5 it, 6 sp, 7 sf, 8 sg; 0 none): the geometry, the model's names, the layout's legends.
KeyPicture key_picture(int board_type, char letter, int layout_number);

// The name of key 1..55 in a layout's block of names (layouts 2..8; the standard name otherwise).
std::string_view layout_name(int layout_number, int key);

// The display of `key` on the model with identification letter `letter`: the built-in type, 0 on the
// blocks the model has no displays on, unless `all_keys` (the editor's ALL) keeps every display.
std::uint8_t lcd_type(char letter, int key, bool all_keys);

// A name as a legend: without the blanks it ends in ("^ " is "^"; a free key's "  " is "").
std::string_view legend_of(std::string_view name);

}  // namespace glyph::keys
