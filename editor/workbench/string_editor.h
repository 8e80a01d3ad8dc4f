// The key-string editor: the current key's string on a grid of 13 lines of 20 cells, plain characters
// typed as they are and keys without a character written as key codes ("^" and three digits: the key
// number, plus 128 for a release), with a key-code entry mode that turns PC key presses into codes.
#pragma once

#include "editor/shell/editor.h"

namespace glyph::editor {

struct ModifierState {
    bool shift = false, ctrl = false, alt = false, caps_lock = false;
};
ModifierState read_modifier_state(Editor& e);

// The workbench around the string editor for the current key (its string already read): the mask, the
// pictogram beside it, and the string appended when the editor is left. Returns the editor's result.
int string_workbench(Editor& e);
// 0 when left with ESC, 1 when left with F2 (the caller opens the pictogram editor).
int string_editor(Editor& e, int column, int row);
// Key-code entry at the cursor; ends with the letter l.
int key_code_entry(Editor& e, int& grid_column, int& grid_row, int& column, int& line);

}  // namespace glyph::editor
