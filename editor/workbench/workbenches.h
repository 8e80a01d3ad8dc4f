// Attaches the workbenches to the editor shell: the main menu's items and the transfer and save steps
// of quitting call them through Editor::workbenches.
#pragma once

#include "editor/shell/editor.h"

namespace glyph::editor {

void install_workbenches(Editor& e);

}  // namespace glyph::editor
