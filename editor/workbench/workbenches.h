// Attaches the workbenches to the editor shell: the main menu's items, the transfer and save steps of
// quitting, the start-up command file and the break's standard programming call them through
// Editor::workbenches. And the program itself, the shell with its workbenches.
#pragma once

#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "pc/pc.h"

namespace glyph::editor {

void install_workbenches(Editor& e);

// The program: DECKEDIT [layout] [all|ALL], the shell's run (run_editor) with the workbenches installed.
int deckedit(pc::Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::editor
