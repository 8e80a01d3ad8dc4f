// BDF bitmap fonts (the Glyph Bitmap Distribution Format 2.1 that X fonts and most bitmap-font tools
// write), read into glyphs, and fitted into the character cells of a character-set file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/display_text.h"
#include "pict/record_file.h"

namespace glyph::pict {

struct BdfGlyph {
    int width = 0, height = 0, x = 0, y = 0;  // BBX: size and offset of the bitmap from the origin
    int advance = -1;                         // DWIDTH's x: the origin's step to the next glyph; -1 none
    device::Pixels pixels;
};

struct BdfFont {
    int width = 0, height = 0, x = 0, y = 0;  // FONTBOUNDINGBOX
    std::string registry, encoding;           // CHARSET_REGISTRY and CHARSET_ENCODING, unquoted
    bool unicode = false;                     // CHARSET_REGISTRY "ISO10646": encodings are Unicode
    std::map<int, BdfGlyph> glyphs;           // by ENCODING
};

// Fonts and glyphs larger than this many pixels a side are refused.
constexpr int kMaxBdfSide = 256;
// Offsets (BBX, FONTBOUNDINGBOX) further than this from the origin are refused.
constexpr int kMaxBdfOffset = 1024;

std::optional<BdfFont> read_bdf(std::string_view text, std::string& error);

// How glyphs are fitted into the cells.
struct FontFit {
    enum class Oversize : std::uint8_t { Crop, Scale } oversize = Oversize::Crop;
    // The cell row of the font's row just above the baseline (0 the top row); none: the row that lets
    // the most glyphs fit whole.
    std::optional<int> baseline;
};

struct FittedFont {
    std::map<int, device::Pixels> cells;  // by code 0..255 of the character set
    // How the font's encodings became the codes: "Unicode", "ISO8859-1 through Unicode", or
    // "encodings taken as codes".
    std::string mapping;
    int baseline = 0;                    // the row chosen or given
    int ink_width = 0, ink_height = 0;   // the smallest box that holds the ink of every glyph taken
    std::vector<int> cut;                // codes whose glyph is larger than the cell: cropped or scaled
    std::vector<int> moved;              // codes whose glyph fits the cell only moved off the baseline
    int with_ink = 0;                    // glyphs taken that have a dark pixel
    int blank = 0;                       // of these, those whose cell came out without any
};

// The glyphs of the 256 codes of a character set (code page 437: a Unicode font's characters, a font
// of another registry through Unicode, a font of no known registry by its encodings 0..255), each in a
// cell of cell_width x cell_height pixels. One placement for the whole font, chosen so that the most
// glyphs fit whole, puts each glyph pixel for pixel (in a proportional font, glyphs of more than one
// advance, each glyph's advance is centred in the cell instead); a glyph that does not fit there but is
// small enough is moved into the cell; a larger one is cropped or scaled down.
FittedFont fit_font(BdfFont const& font, int cell_width, int cell_height, FontFit const& how = {});

// The Unicode character of each byte of an 8-bit character set named by a font's registry and
// encoding (ISO8859-1..16, KOI8-R, KOI8-U, MICROSOFT-CP1251, ...), -1 for bytes that have none; nothing
// when the set is not one known here.
std::optional<std::vector<int>> unicode_of_bytes(std::string const& registry, std::string const& encoding);

// The character-set file of a fitted font: one record per cell, all on `plane`.
RecordFile character_set_file(FittedFont const& fitted, int plane);

// A whole character-set file from a BDF font's text, as deckpict font makes it: every glyph of a code
// 0..255 fitted into an 8 x 12 cell as `how` says, all on `plane`. Nothing and a reason (without the
// font's name) when the text is no BDF font, none of its glyphs has such a code, none has ink, or more
// than half of those with ink come out as empty cells: such a font does not suit the cell.
struct FontCharacterSet {
    RecordFile file;
    FittedFont fitted;
    int font_width = 0, font_height = 0;  // the font's bounding box
    std::size_t characters = 0;
};
std::optional<FontCharacterSet> character_set_from_bdf(std::string_view text, int plane, std::string& error,
                                                       FontFit const& how = {});

}  // namespace glyph::pict
