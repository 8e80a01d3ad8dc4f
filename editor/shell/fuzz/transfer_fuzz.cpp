// Fuzz target: the readers of command files, key assignments and pictogram / character-set records,
// each reading the same input from a file of the virtual PC.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/shell/editor.h"
#include "editor/workbench/transfers.h"
#include "host/test_kit.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Every record costs an acknowledgement wait (answered by the keyboard); longer inputs add nothing
    // new.
    if (size > 600) return 0;
    // The XT path at 8 MHz: its waits are a few counted loops and the keyboard answers every
    // acknowledgement at once, so thousands of inputs run in seconds (6 a second before, with every
    // acknowledgement waited out); the readers fuzzed here are the same on every path, and the paths
    // have their own tests. A keyboard on the cable answers the acknowledgement requests, as it does
    // for the editor.
    glyph::host::TestMachine machine(glyph::host::machine_config(glyph::host::Path::Xt, size % 2 == 0 ? 'k' : 'a'));
    machine.write_file("Pinput", std::string_view(reinterpret_cast<char const*>(data), size));
    glyph::editor::Editor e(machine.pc());
    e.state.video_segment = 0xB800;
    e.state.board_type = size % 4 + 1;
    e.state.all_keys = true;
    e.link.machine_class = glyph::link::MachineClass::Xt;
    e.link.speed_class = 3;  // the 8 MHz timing of the machine above
    glyph::editor::send_command_file(e, "input");
    glyph::editor::send_key_assignments(e, "input");
    glyph::editor::send_pictograms(e, "input", size % 2 == 0 ? 8 : -2);
    return 0;
}
