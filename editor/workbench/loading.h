// Loading a saved pair of files into the work files: the string file ("P" name ".STR") the user picks
// and the pictogram file of the same name (".LCD"), split level by level into the eight work files and
// checked on the way against the connected board type.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "editor/shell/editor.h"

namespace glyph::editor {

// The editor's directory as a path prefix: drive, ":\", the directory and "\" when it is not empty.
std::string directory_path(Editor const& e);

int load_file_pair(Editor& e);
// Loads the ".LCD" file of the current pictogram-file name into the pictogram work files.
int load_pair_pictograms(Editor& e);
void split_string_file(Editor& e, int level, std::FILE* file);
void split_pictogram_file(Editor& e, int level, std::FILE* file);
// Flashes the message of a board tag that does not fit the connected board type.
void check_board_tag(Editor& e, std::string_view tag);

}  // namespace glyph::editor
