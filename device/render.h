// Pictures of the keyboard: every key in its place with its display as lit now, one panel per level or
// plane, each panel captioned with what it shows, each key's legend beside its display, and a key to the
// colours. The same picture comes as a PNG (libpng, compressed) and as an SVG (text as text, for
// documents and the web).
//
// Legends and captions are drawn with the character sets that ship with the suite (Pglyset1.chr, the
// 6 x 12 set, and Pglyset5.chr, the 5 x 8 set for legends too long for the key), built into the program,
// so every code-page-437 character draws: upper and lower case and the national letters. Every key's
// legend is the name the editor gives it on its keyboard picture with the PC's layout (the layout's
// names on the main block: "\x81" for the key right of P under gr, as the editor shows it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/memory.h"
#include "pc/keyb/keyboard_driver.h"

namespace glyph::device {

// The PNG file's bytes: a compressed palette image.
std::string render_png(Memory const& memory, std::vector<int> const& levels, pc::Country layout);

// The SVG document: the same picture, its texts in UTF-8.
std::string render_svg(Memory const& memory, std::vector<int> const& levels, pc::Country layout);

// Where the pictures put things, in pixels from the top left corner.
struct PixelBox {
    int x = 0, y = 0, w = 0, h = 0;
};
// The box of `key` in the panel at `panel` (0 for the first of `levels`); w == 0 when the key is not drawn.
PixelBox key_box(Memory const& memory, int panel, std::uint8_t key);
// The box of `key`'s display (w == 0 for a key without one).
PixelBox display_box(Memory const& memory, int panel, std::uint8_t key);
// Pixels per display pixel.
constexpr int kDisplayScale = 2;

// The colours of the picture, as RGB.
enum class Colour : std::uint8_t {
    Background,
    KeyFace,
    KeyStored,
    KeyEdge,
    Ink,
    DisplayLit,
    DisplayDark,
    Pixel,
    Title,
    Marked,
    Count
};
std::uint32_t rgb(Colour colour);

// For a plane that holds the displays' copy of a level's pictograms (4, 6, 8 and 9: of levels 1, 0, 2
// and 3), "display copy of the level N pictograms"; empty for any other plane. The render's captions and
// the show command's headings both say it with these words.
std::string display_copy_words(int plane);

// What the panel for `level` shows, in words ("Level 0: strings and pictograms", ...).
std::string panel_caption(Memory const& memory, int level);

// The legend of `key` as drawn (code page 437): the editor's name for it on the model under `layout`.
std::string key_legend(Memory const& memory, std::uint8_t key, pc::Country layout);

}  // namespace glyph::device
