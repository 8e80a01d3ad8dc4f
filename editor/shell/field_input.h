// Field input and the file chooser: the one line editor all typed input goes through, with a prompt
// around its field and a character class deciding what may be typed, and the three-column list from
// which the user picks a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/shell/editor.h"

namespace glyph::editor {

// Result codes of edit_line and prompt_field.
namespace edit_result {
constexpr int kConfirmed = 0;
constexpr int kCancelled = 5;  // ESC, or Enter on an empty field ("_" first) holding characters of no class
constexpr int kPastRight = 1;
constexpr int kPastLeft = -1;
constexpr int kUp = 2;
constexpr int kDown = -2;
}  // namespace edit_result

int format_value(Editor& e, int length, std::string_view value, int type, int number);
// `start`: the position the cursor starts on (0, the first, unless a caller offers a value to go on
// from).
int prompt_field(Editor& e, int column, int row, int length, int char_class, std::string_view prompt, int start = 0);
int show_prompt_field(Editor& e, int column, int row, int length, std::string_view value, int type, int number,
                      std::string_view prompt);
int edit_line(Editor& e, int column, int row, int length, int char_class, int start = 0);
int char_valid(unsigned char character, int char_class);
int file_chooser(Editor& e, std::string_view pattern, int display_only);
// The chooser for files of any name (the pictogram editor's images): every normal file of `directory`
// (a path prefix ending in "\\" or ":") that matches one of the DOS `patterns`, listed by its whole
// name as stored and written as it stands, in the same grid with the same keys and limits. Returns the
// chosen index (the name in the edit buffer), -1 for ESC, or kNoFiles / kTooManyFiles with nothing
// drawn, for the caller to show message 13 or 15 where its screen keeps it.
constexpr int kNoFiles = -2;
constexpr int kTooManyFiles = -3;
int choose_file(Editor& e, std::string_view directory, std::vector<std::string> const& patterns);
int draw_name_grid(Editor& e, int column, int row, int last, int index);
int choose_name(Editor& e, int last);
// The yes/no question at field 6: returns the answer character (the yes letter, its upper-case form, N or n).
char ask_yes_no(Editor& e, std::string_view prompt);
// The error pause after a message: field 6 shows text 31, waiting keystrokes are dropped, field 6
// shows text 6 again.
// The error pause: field 6 shows text 31, the message already shown stays for kErrorHold of real time
// or until a key where a person types on the terminal (not with keys from a script or a pipe), then
// waiting keystrokes are discarded and field 6 shows text 6 again.
void error_pause(Editor& e);
// How long an error message stays on a terminal at most. Our choice: long enough to read a line.
constexpr Nanoseconds kErrorHold = 1500 * kMillisecond;

}  // namespace glyph::editor
