// The key table: every key of the keyboard picture with its box, neighbours, name and display type.
//
// The table starts from the built-in standard picture (the keyboard with the function-key block at the
// left) and is adapted once at start-up to the identified model, board type, national layout and the
// all-keys flag.
#pragma once

#include "editor/shell/editor.h"

namespace glyph::editor {

// The built-in standard table (label widths not yet computed).
KeyTable standard_key_table();

// The start-up adaptation; needs board type, identification letter, layout number and all-keys flag.
void setup_key_table(Editor& e);

// Copies the 55 names of a national layout's block (layouts 2..8) into keys 1 to 55.
void copy_layout_names(Editor& e, int layout_number);

}  // namespace glyph::editor
