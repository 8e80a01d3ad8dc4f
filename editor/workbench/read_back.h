// Reading the keyboard's strings back: the keyboard types the string of every key on every level, the
// keystrokes are turned back into the editor's notation (plain characters and "^" key codes) and
// collected in fresh string work files; the pictograms come from the ".LCD" file the user names.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "editor/shell/editor.h"

namespace glyph::editor {

int read_back(Editor& e);
// The editor's notation for the answer bytes of one key (ASCII codes, 0 followed by a scan code).
std::string convert_answer_text(Editor const& e, std::span<const std::uint8_t> bytes);
// The same, put into the string buffer and appended for the current key and level.
void convert_answer(Editor& e, std::span<const std::uint8_t> bytes);

}  // namespace glyph::editor
