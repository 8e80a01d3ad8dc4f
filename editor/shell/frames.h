// Screen frames and the keyboard picture, drawn with the code page's box characters.
//
// Boxes are drawn into an off-screen buffer of 82 x 27 cells (a margin of one cell round the screen) so
// that boxes touching or overlapping are joined: every corner and edge cell takes the line character
// its neighbours call for (corner, T junction, crossing). The finished buffer goes to the screen in one
// pass; the key names are then written into the key boxes.
#pragma once

#include <cstdint>

#include "editor/shell/editor.h"

namespace glyph::editor {

enum class LineStyle : std::uint8_t { Single = 1, Double = 2 };

// The line characters of a style, indexed by connection code (1 up, 2 right, 4 down, 8 left).
std::uint8_t line_char(LineStyle style, int code);

int clear_buffer(Editor& e);
int buffer_to_screen(Editor& e);
int draw_box(Editor& e, int x1, int y1, int x2, int y2, LineStyle style);
int connection_code(Editor const& e, int x, int y, LineStyle style);
int is_line_char(std::int16_t character, LineStyle style);
int erase_segment(Editor& e, int x1, int y1, int x2, int y2, LineStyle style);
int draw_frames(Editor& e, int kind);
int draw_key_labels(Editor& e);

}  // namespace glyph::editor
