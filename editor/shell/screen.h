// Screen forms and fields: masks, field texts with their inline attribute codes, menus, key input and
// the low-level screen operations (cursor, clearing, attributes) every screen of the editor uses.
//
// All output goes straight into text video memory (80 x 25 cells of character and attribute) at the
// video segment chosen at start-up; the line editor's and a few other texts go through the console,
// which lands on the screen at the cursor as teletype output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/shell/editor.h"

namespace glyph::editor {

// Key codes as DOS character input returns them; an extended key reads as 0, then its scan code.
namespace key {
constexpr int kEnter = 0x0D;
constexpr int kEsc = 0x1B;
constexpr int kBackspace = 0x08;
constexpr int kExtended = 0x00;
constexpr int kUp = 0x48;
constexpr int kDown = 0x50;
constexpr int kLeft = 0x4B;
constexpr int kRight = 0x4D;
constexpr int kIns = 0x52;
constexpr int kDel = 0x53;
constexpr int kPgUp = 0x49;
constexpr int kPgDn = 0x51;
}  // namespace key

struct FieldPosition {
    int column, row, width;
};
// Where field n (1..9) of every mask stands.
FieldPosition field_position(int n);

// Puts a text into field n of mask m (cut to what a field holds).
void set_field(Editor& e, int mask, int n, std::string_view text);
// The same for the current mask.
void set_field(Editor& e, int n, std::string_view text);

int setmaske(Editor& e);
int writestruct(Editor& e, int n);
int set_title(Editor& e);
int show_message(Editor& e, int n);
int message_stop(Editor& e);
int show_field(Editor& e, std::string_view text, int width);
int put_text(Editor& e, int start, int max_count, std::string_view text);
int visible_length(int start, int last, std::string_view text);
void parse_menu(Editor& e, int mask);
// The same on one mask's item text (hot keys, positions and lengths of its items).
void parse_menu(Mask& mask);
void draw_menu(Editor& e, int item);
int menu_select(Editor& e, int item);
int get_key(Editor& e);
int get_key_plain(Editor& e);
int curspos(Editor& e, int column, int row);
int cl_array(Editor& e, int x1, int y1, int x2, int y2);
int clear_screen(Editor& e);
int clear_work_area(Editor& e);
int cursor_home(Editor& e);
int show_cursor(Editor& e);
int hide_cursor(Editor& e);
int attr_normal(Editor& e);
int attr_highlight(Editor& e);
int attr_inverse(Editor& e);
int attr_blink(Editor& e);
int attr_bright(Editor& e);
int beep(Editor& e);

// One cell with the current attribute at the write offset; the offset moves on by one cell.
void write_cell(Editor& e, std::uint8_t character);
// Sets the attribute byte of `count` cells from column, row (1-based).
void set_attributes(Editor& e, int column, int row, int count, std::uint8_t attribute);
// The pacing delay of the link, with the editor's timing.
void delay(Editor& e, int n);
// Ends the program when no keystroke can come any more (the user's input has ended).
[[noreturn]] void end_of_input(Editor& e);

}  // namespace glyph::editor
