// deckpict export: records of a pictogram or character-set file as one PNG, each record scaled up on a
// light display, captioned with its key and level ("K104 L0") or its code ("C65").
#pragma once

#include <string>
#include <vector>

#include "pict/record_file.h"

namespace glyph::pict {

struct ExportLayout {
    int scale = 6;    // image pixels per display pixel
    int columns = 0;  // records per row; 0: 4 wide or 8 narrow ones
};

// The PNG's bytes; empty when `records` is empty.
std::string export_png(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout);

// Where record i's display lands in the PNG (for tests): its top-left pixel.
struct Placement {
    int x = 0, y = 0;
};
Placement export_placement(std::vector<Record const*> const& records, ExportLayout layout, std::size_t i);

// The palette indices of the PNG: background, a light display pixel, a dark one, caption text.
enum ExportColour : std::uint8_t { kBackground = 0, kLight = 1, kDark = 2, kText = 3 };

}  // namespace glyph::pict
