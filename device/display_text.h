// Displays drawn as terminal text: a pictogram or a character-set glyph as Unicode braille cells (2 x 4
// pixels a cell), half blocks (1 x 2 pixels a cell) or, for a terminal without UTF-8, ASCII (1 x 1).
// deckemu watch and deckpict show draw with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/memory.h"

namespace glyph::device {

// A display's pixels, row by row from the top; true is a dark pixel.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<bool> dark;
    Pixels() = default;
    Pixels(int w, int h) : width(w), height(h), dark(static_cast<std::size_t>(w * h), false) {}
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dark[static_cast<std::size_t>(y * width + x)];
    }
    void set(int x, int y, bool on) { dark[static_cast<std::size_t>(y * width + x)] = on; }
    friend bool operator==(Pixels const&, Pixels const&) = default;
};

// Where the top pixel of a wide (20-byte, one byte per column) bitmap is: bit 0 as the keyboard holds
// it, bit 7 as pictogram and character-set files hold it.
enum class WideTop : std::uint8_t { Bit0, Bit7 };

// 12 bytes: 8 x 12, one byte per row, bit 7 leftmost. 20 bytes: 20 x 8, one byte per column. Any other
// length: an empty picture.
Pixels pixels_of_bitmap(Bytes const& bytes, WideTop top = WideTop::Bit0);
// The bytes of a picture of 8 x 12 or 20 x 8 pixels, the inverse of pixels_of_bitmap.
Bytes bitmap_of_pixels(Pixels const& pixels, WideTop top = WideTop::Bit0);

enum class Cells : std::uint8_t { Braille, HalfBlocks, Ascii };

// The picture as lines of text (UTF-8 for braille and half blocks); every line has the same number of
// cells: ceil(width / 2) for braille, width otherwise.
std::vector<std::string> draw_pixels(Pixels const& pixels, Cells cells);
// How many cells wide and high draw_pixels makes a picture of w x h pixels.
int cells_wide(int width, Cells cells);
int cells_high(int height, Cells cells);

}  // namespace glyph::device
