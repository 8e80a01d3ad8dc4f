// The pictogram editor: the current key's picture drawn pixel by pixel in a magnified matrix, shown
// live on the key's display, with the key's string previewed beside it. Also the string preview that
// the key-string editor shares.
#pragma once

#include "editor/shell/editor.h"

namespace glyph::editor {

// Mode 0 runs the interactive editor; any other mode only draws labels, preview and pictogram.
int edit_matrix(Editor& e, int mode);
// The matrix cells of the used area, two screen cells per pixel.
void draw_matrix(Editor& e, int column, int row, int columns, int rows);
// The current key's string as 13 lines of 20 cells from (x, y), key codes as reverse-video names.
void show_string(Editor& e, int x, int y);
// 1B 49 key level <12 or 20 bytes> from the matrix, then the acknowledgement.
void send_matrix(Editor& e, int level);
// 1 when Shift, Ctrl or Alt is held; with wait 1 it first lets a key settle.
int check_modifiers(Editor& e, int wait);
// The workbench around edit_matrix (0) for the current key: mask, keyboard preamble and postamble,
// and the pictogram appended to its work file.
int pictogram_workbench(Editor& e);

}  // namespace glyph::editor
