// An image file as the current key's pictogram (beyond the originals): the pictogram editor's Ctrl-O.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "editor/shell/editor.h"

namespace glyph::editor {

// What came of an import, and the message to show for it (0 and no text: none).
struct ImageImport {
    enum Outcome : std::uint8_t {
        Imported,   // the used area of the matrix holds the image
        Cancelled,  // ESC in the list or in the options, or no image file to list (message 13 or 15): nothing changed
        Refused,    // the file cannot be opened (message 9), or is too large, damaged or no image (a text of
                    // the import's wording): nothing changed
    } outcome;
    int message = 0;   // a numbered message of the parameter file
    std::string text;  // else this message, from the import's wording
};

// The files listed, as DOS patterns of the editor's directory: PNG and the netpbm formats.
extern std::array<char const*, 5> const kImagePatterns;

// Lets the user choose an image file of the editor's directory and puts it into the used area of the
// pictogram matrix, `columns` x `rows` (nothing outside it changes), with options the user sets while
// the result is shown: threshold (automatic at first), dithering, inversion, fitted or filled. `show`
// puts the matrix on the screen and the key (whole: the editor's screen drawn again first), and is
// called after every change. Leaves the screen to the caller to redraw.
ImageImport import_image(Editor& e, int columns, int rows, std::function<void(bool whole)> const& show);

// An import's message in the message field, with its beep, after the caller has redrawn its screen:
// it stays up until the field is drawn again. Field 6 is blank afterwards.
void show_import_message(Editor& e, ImageImport const& result);

}  // namespace glyph::editor
