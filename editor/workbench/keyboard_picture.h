// The keyboard picture: the editor's main workbench, a drawing of the keyboard on which the user walks
// from key to key, picks a level and opens the string or pictogram editor for the key under the cursor.
// While it is open the keyboard carries the editor's own legends and key assignments.
#pragma once

#include "editor/shell/editor.h"

namespace glyph::editor {

int keyboard_picture(Editor& e);

}  // namespace glyph::editor
