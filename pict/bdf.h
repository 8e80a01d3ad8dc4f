// BDF bitmap fonts (the Glyph Bitmap Distribution Format 2.1 that X fonts and most bitmap-font tools
// write), read into glyphs, and fitted into the character cells of a character-set file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "device/display_text.h"

namespace glyph::pict {

struct BdfGlyph {
    int width = 0, height = 0, x = 0, y = 0;  // BBX: size and offset of the bitmap from the origin
    device::Pixels pixels;
};

struct BdfFont {
    int width = 0, height = 0, x = 0, y = 0;  // FONTBOUNDINGBOX
    bool unicode = false;                     // CHARSET_REGISTRY "ISO10646": encodings are Unicode
    std::map<int, BdfGlyph> glyphs;           // by ENCODING
};

// Fonts and glyphs larger than this many pixels a side are refused.
constexpr int kMaxBdfSide = 256;

std::optional<BdfFont> read_bdf(std::string_view text, std::string& error);

// The glyphs of the 256 codes of a character set (code page 437 for a Unicode font, the encodings 0..255
// as they are otherwise), each placed in a cell of cell_width x cell_height pixels: the font's bounding
// box centred in the cell and every glyph at its place on the baseline; a font larger than the cell is
// scaled down with its aspect kept.
std::map<int, device::Pixels> fit_font(BdfFont const& font, int cell_width, int cell_height);

}  // namespace glyph::pict
