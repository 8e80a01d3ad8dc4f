// Transfers from the editor to the keyboard: the readers of the files the editor sends (command files,
// key assignments, pictogram and character-set records) and the key commands of the workbenches.
//
// Every reader opens the file under the name it is given with "P" in front, in the current directory.
// A missing file is no error: the reader returns 0 and sends nothing.
#pragma once

#include <string_view>

#include "editor/shell/editor.h"

namespace glyph::editor {

// Sends a command file line by line ("dk_grup.neu" and the like): tokens 'c', 0x.., decimal numbers.
// 1 after the whole file, 0 when it cannot be opened or a token is not recognised.
int send_command_file(Editor& e, std::string_view name);
// Sends key assignments: "a b c [d]" per record, each as 1B 42 b a c d (d = 0x80 when missing).
int send_key_assignments(Editor& e, std::string_view name);
// Sends pictogram records ("level key type " and 12 or 20 data bytes) to `plane`; planes above 3 read a
// character-set file with its three header entries. Ends with the closing command.
int send_pictograms(Editor& e, std::string_view name, int plane);
// Sends the string records of a file ("level key text" lines): for every key only its last record, its
// text translated for the editor's layout, as 1B 53 level key n <key bytes>. The current level and key
// end up at the last record read. 1 after a transfer, 0 when the file cannot be opened.
int send_strings(Editor& e, std::string_view name);
// Sends the work files: mode 1 the pictograms of levels 0 to 3, mode -1 the strings and the pictograms.
void send_work_files(Editor& e, int mode);
// Sends the data bytes at the start of the pictogram matrix for the current key: 1B 49 key plane data.
void send_record(Editor& e, int type, int plane);
// 1B 43 41 k and 1B 43 43 k, each waited for.
void press_key_command(Editor& e, int key_number);
void select_key_command(Editor& e, int key_number);
// The keyboard's standard programming, sent when the editor is broken off: the current level's key and
// the level-0 key selected, the key assignments of "glyset1.bel" and "glyset3.bel", and the standard
// pictograms of the board's family ("glyset5.chr" for board types 1 and 3, else "glyset1.chr") on
// plane 8. The keyboard must be in command mode.
void restore_standard_programming(Editor& e);

}  // namespace glyph::editor
