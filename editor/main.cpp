// deckedit: the editor as a process, on the host PC, in the user's terminal.
#include <filesystem>
#include <string>

#include "editor/shell/deckedit.h"
#include "editor/workbench/workbenches.h"
#include "host/host_main.h"

namespace {

// When a signal ends the editor, its work files stay: they hold the work not yet saved. This says where
// they are and how to go on with them.
std::string work_files_note(std::filesystem::path const& folder) {
    std::string found;
    for (char const* name : {"pdkt0.tmp", "pdkt1.tmp", "pdkt2.tmp", "pdkt3.tmp", "pdkt_0.tmp", "pdkt_1.tmp",
                             "pdkt_2.tmp", "pdkt_3.tmp"}) {
        std::error_code ec;
        if (std::filesystem::exists(folder / name, ec)) found += std::string(found.empty() ? "" : " ") + name;
    }
    if (found.empty()) return {};
    return "deckedit: the work not yet saved is in the work files " + found + " in " + folder.string() +
           "\ndeckedit: to continue with it, start deckedit in that folder and choose the keyboard picture"
           " (main menu item 4)\n";
}

}  // namespace

int main(int argc, char** argv) {
    return glyph::host::run(argc, argv, glyph::editor::deckedit,
                            {.console = glyph::host::ConsoleUse::Screen,
                             .arguments_fit = glyph::editor::command_line_fits,
                             .left_behind = work_files_note});
}
