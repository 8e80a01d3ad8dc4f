// deckpict export: records of a pictogram or character-set file as one PNG, each record scaled up on a
// light display, captioned with its key and level ("K104 L0") and, below, the key's name as the editor
// gives it on the model with the PC layout ("PF13"), or with its code ("C65").
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/memory.h"
#include "pc/keyb/keyboard_driver.h"
#include "pict/record_file.h"

namespace glyph::pict {

struct ExportLayout {
    int scale = 6;    // image pixels per display pixel
    int columns = 0;  // records per row; 0: 4 wide or 8 narrow ones
};

// Whose names a pictogram's caption gives its key: the editor's on `model` with the PC layout `layout`.
struct CaptionNames {
    char model = device::kDefaultModel;
    pc::Country layout = pc::Country::Us;
};

// The PNG's bytes; empty when `records` is empty.
std::string export_png(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout,
                       CaptionNames names = {});

// Where record i's display lands in the PNG (for tests): its top-left pixel. Its caption's lines are
// above it, caption_line_height() pixels each (two for a pictogram, one for a character).
struct Placement {
    int x = 0, y = 0;
};
Placement export_placement(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout,
                           std::size_t i);

// The captions' font, for tests that read a caption back: a character's 3 x 5 glyph ('#' a pixel; none
// for a character the font does not have), each pixel caption_scale() image pixels wide and high, a
// character every caption_advance() pixels.
std::optional<std::array<std::string_view, 5>> caption_glyph(char c);
int caption_scale();
int caption_advance();
int caption_line_height();

// The palette indices of the PNG: background, a light display pixel, a dark one, caption text.
enum ExportColour : std::uint8_t { kBackground = 0, kLight = 1, kDark = 2, kText = 3 };

}  // namespace glyph::pict
