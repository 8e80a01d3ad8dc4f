// Saving the work: the work files condensed into a string file, a pictogram file and a character-set
// file of one name, each with "P" in front ("P" name ".STR", ".LCD", ".CHR"). For every key only its
// last record counts; empty strings and blank pictograms are left out.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "editor/shell/editor.h"

namespace glyph::editor {

// 0 when the files were written, -1 when the user kept the old files or one could not be created.
int save_work(Editor& e);
// A base name for the saved files: letters, digits, "_" and "-" only, so that a typed name cannot
// lead the files into another directory or onto another drive.
bool is_plain_name(std::string_view name);
void write_string_level(Editor& e, int level, std::FILE* out);
// Level 5 is the work file of the second character-set plane: its keys are written plus 128.
void write_pictogram_level(Editor& e, int level, std::FILE* out);

// The same from an open work file (null: none yet), for callers that keep the work files elsewhere
// (the studio keeps them in memory): level 0 gets the board type's header.
void condense_string_level(std::FILE* work, int level, int board_type, char fill_character, std::FILE* out);
void condense_pictogram_level(std::FILE* work, int level, int board_type, std::FILE* out);
// The three saved files from the eight work files, which `open_work` opens by their names
// (string_work_file, pictogram_work_file; null for one that is not there): what the save step writes.
void write_saved_files(std::function<pc::FilePtr(std::string const& work_file)> const& open_work, int board_type,
                       char fill_character, std::FILE* string_file, std::FILE* pictogram_file,
                       std::FILE* charset_file);

}  // namespace glyph::editor
