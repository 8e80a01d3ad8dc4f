// The parameter file deckedit.par (every title, menu, message and prompt of the editor), the help file
// deckedit.hlp, and the help menu and help viewer that show it.
//
// Both files are read entry by entry with one reader: an entry is a logical line; "#" starts a comment
// to the end of its physical line, "{" a stretch skipped up to the next "{"; control characters are
// dropped. Entries longer than their table slot are cut to it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "editor/shell/editor.h"

namespace glyph::editor {

// Reads one entry into `destination`, cut to `slot` - 1 characters. Returns the number of comment
// lines skipped. At the end of the file before the entry is complete `status` becomes -1 and the
// incomplete entry is dropped; with `status` at -1 every call returns 0 at once and leaves
// `destination` alone.
int read_entry(std::FILE* file, std::string& destination, std::size_t slot, int& status);

// Reads the 124 entries of a parameter file into the wording and the mask table; `status` ends at -1
// when the file was incomplete. Parses the menus only when it was complete. Returns 1 or -1.
int read_parameter_tables(std::FILE* file, Wording& wording, std::array<Mask, kMaskCount + 1>& masks, int& status);

int read_parameters(Editor& e);
int help_menu(Editor& e);
int help_viewer(Editor& e);
int load_help_topic(Editor& e);
int show_help_page(Editor& e, int page);

}  // namespace glyph::editor
