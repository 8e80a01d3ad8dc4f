// Attaches the workbenches to the editor shell.
#include "editor/workbench/workbenches.h"

#include "editor/shell/deckedit.h"
#include "editor/workbench/keyboard_picture.h"
#include "editor/workbench/loading.h"
#include "editor/workbench/read_back.h"
#include "editor/workbench/saving.h"
#include "editor/workbench/transfers.h"

namespace glyph::editor {

void install_workbenches(Editor& e) {
    auto& w = e.workbenches;
    w.send_work_files = [&e](int mode) { send_work_files(e, mode); };
    w.keyboard_picture = [&e] { keyboard_picture(e); };
    w.read_back = [&e] { read_back(e); };
    w.load_file_pair = [&e] { load_file_pair(e); };
    w.save_work = [&e] { return save_work(e); };
    w.send_command_file = [&e](std::string_view name) { return send_command_file(e, name); };
    w.restore_standard_programming = [&e] { restore_standard_programming(e); };
}

int deckedit(pc::Pc& pc, std::vector<std::string> const& args) {
    Editor e(pc);
    install_workbenches(e);
    return run_editor(e, args);
}

}  // namespace glyph::editor
