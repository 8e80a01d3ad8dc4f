// Reading the keyboard's strings back: the keyboard types the string of every key on every level, the
// keystrokes are turned back into the editor's notation (plain characters and "^" key codes) and
// collected in fresh string work files; the pictograms come from the ".LCD" file the user names.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <span>
#include <string>

#include "editor/shell/editor.h"

namespace glyph::editor {

int read_back(Editor& e);
// One key's exchange of the read-back, in command mode: the keyboard types the string of `key` on
// `level`; the bytes it typed (ASCII codes, 0 followed by a scan code) without its own closing
// keystroke, nothing when it answered nothing.
std::optional<std::vector<std::uint8_t>> read_back_key(Editor& e, int level, int key);
// The editor's notation for the answer bytes of one key (ASCII codes, 0 followed by a scan code).
std::string convert_answer_text(Editor const& e, std::span<const std::uint8_t> bytes);
// The same, put into the string buffer and appended for the current key and level.
void convert_answer(Editor& e, std::span<const std::uint8_t> bytes);

}  // namespace glyph::editor
