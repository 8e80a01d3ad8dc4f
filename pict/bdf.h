// BDF bitmap fonts (the Glyph Bitmap Distribution Format 2.1 that X fonts and most bitmap-font tools
// write), read into glyphs, and fitted into the character cells of a character-set file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "device/display_text.h"
#include "pict/record_file.h"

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

// A whole character-set file from a BDF font's text, as deckpict font makes it: every glyph of a code
// 0..255 fitted into an 8 x 12 cell, all on `plane`. Nothing and a reason when the text is no BDF font or
// none of its glyphs has such a code.
struct FontCharacterSet {
    RecordFile file;
    int font_width = 0, font_height = 0;  // the font's bounding box
    std::size_t characters = 0;
};
std::optional<FontCharacterSet> character_set_from_bdf(std::string_view text, int plane, std::string& error);

}  // namespace glyph::pict
