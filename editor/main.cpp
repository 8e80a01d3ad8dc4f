// deckedit: the editor as a process, on the host PC, in the user's terminal.
#include "editor/shell/deckedit.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return glyph::host::run(argc, argv, glyph::editor::deckedit,
                            {.console = glyph::host::ConsoleUse::Screen,
                             .arguments_fit = glyph::editor::command_line_fits});
}
