// DECKEDIT, the interactive editor: its main program and run flow.
//
// The main program reads the parameter file, checks the command line, the video mode and the machine
// class, identifies and initialises the keyboard, runs the main menu and hands control to the
// workbenches, and shuts the editor down through the exit menu or on Ctrl-Break. The keyboard stays in
// command mode the whole run, except while a keystroke is awaited.
#pragma once

#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "pc/pc.h"

namespace glyph::editor {

// DECKEDIT [layout] [all|ALL] on a prepared editor state: the program itself, `deckedit`, is this with
// the workbenches attached (editor/workbench/workbenches.h); tests may fill in their own parts first.
int run_editor(Editor& e, std::vector<std::string> const& args);

// The command line: sets layout number, layout code and the all-keys flag; false for a usage error.
bool parse_command_line(Editor& e, std::vector<std::string> const& args);
bool parse_command_line(EditorState& s, std::vector<std::string> const& args);
// Whether the editor accepts this command line (the same rules, without an editor): the host asks
// before it takes the terminal over, so that a usage error comes at once.
bool command_line_fits(std::vector<std::string> const& args);

int start_up(Editor& e);
int identify_keyboard(Editor& e);
int init_keyboard(Editor& e);
int wait_keyboard_and_set_layout(Editor& e);
int board_preamble(Editor& e);
int delete_work_files(Editor& e);
[[noreturn]] void main_loop(Editor& e);
int exit_menu(Editor& e);
int save_questions(Editor& e);
int drive_form(Editor& e);
[[noreturn]] void break_handler(Editor& e);

}  // namespace glyph::editor
