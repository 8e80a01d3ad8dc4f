// An image file as the current key's pictogram (beyond the originals): the pictogram editor's Ctrl-O.
#pragma once

#include <array>
#include <cstdint>

#include "editor/shell/editor.h"

namespace glyph::editor {

// What came of an import, and the message to show for it (0 none).
struct ImageImport {
    enum Outcome : std::uint8_t {
        Imported,   // the used area of the matrix holds the image
        Cancelled,  // ESC in the list, or no image file to list (message 13 or 15): nothing changed
        Refused,    // the file cannot be opened or does not read as an image (message 9): nothing changed
    } outcome;
    int message;
};

// The files listed, as DOS patterns of the editor's directory: PNG and the netpbm formats.
extern std::array<char const*, 5> const kImagePatterns;

// Lets the user choose an image file of the editor's directory and puts it into the used area of the
// pictogram matrix, `columns` x `rows` (nothing outside it changes): scaled to it with its aspect kept,
// padded white, dark where the grey level is below 128. Leaves the screen to the caller to redraw.
ImageImport import_image(Editor& e, int columns, int rows);

// An import's message in the message field, with its beep, after the caller has redrawn its screen:
// it stays up until the field is drawn again. Field 6 is blank afterwards.
void show_import_message(Editor& e, ImageImport const& result);

}  // namespace glyph::editor
