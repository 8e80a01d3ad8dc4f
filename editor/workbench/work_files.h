// The work files: one string work file and one pictogram work file per level in the current directory,
// which hold the programming being edited between loading and saving. Records are only ever appended;
// the last record of a key counts.
//
// String record: "level key " and the string up to its last character that is not the fill character
// (a string of fill characters only is one fill character), then CR LF. Pictogram record: "level key type "
// and 20 column bytes (type 2, bit 7 the top row) or 12 row bytes (bit 7 the left column), no line end.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "editor/shell/editor.h"

namespace glyph::editor {

// "pdkt_<level>.tmp" and "pdkt<level>.tmp", the names the shell deletes at the end.
std::string string_work_file(int level);
std::string pictogram_work_file(int level);

// Loads the current key's string of the current level into the string buffer (all fill characters
// when there is none).
void read_string(Editor& e);
// Loads the current key's pictogram of the current level into the matrix; 1 when it has a record.
int read_pictogram(Editor& e);
// Appends the current key's record. When the work file cannot be written (a full disk, a folder that
// may not be written) the record is held in memory (Editor::work.unwritten), where every reader finds
// it, message 9 says so, and the record goes to the file with the next append that can be written.
// False when the record is held.
bool append_string(Editor& e);
bool append_pictogram(Editor& e);

// Opens `dos_name` for reading as the editor's readers see it: a work file with records held in memory
// reads as the file on disk followed by them (in `mode`'s form); held records are first tried on the
// disk again. Any other name opens as it stands.
pc::FilePtr open_work_file(Editor& e, std::string_view dos_name, pc::FileMode mode);

// While records are held in memory, message 9 stands in the message field (field 2) of the current
// mask; once none are held, the field gets its header line back.
void show_unwritten_notice(Editor& e);

// Records of a work file that could be written out now: drops the memory's copy of `dos_name` (a load
// made the file anew).
void forget_unwritten(Editor& e, std::string_view dos_name);

// Flushes and closes a file the editor wrote; false when a write, the flush or the close failed (a file
// written whole then stays as it was, pc/dos/README.md).
bool close_written(pc::FilePtr& file);

// Drops one character (the separator), then reads up to `max` characters, stopping at the end of the
// file, a line feed, a carriage return (its line feed is read too) or a zero byte.
std::string read_line_rest(std::FILE* file, int max);

// The data bytes of the matrix as a work file stores them, 20 for type 2 and 12 otherwise.
std::string matrix_file_bytes(Editor const& e, int lcd_type);
// Sets the matrix cells from data bytes in that layout (the matrix is not cleared first).
void matrix_from_file_bytes(Editor& e, int lcd_type, std::string_view bytes);

}  // namespace glyph::editor
