// Fuzz target: the readers of command files, key assignments and pictogram / character-set records,
// each reading the same input from a file of the virtual PC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/glyph_deck.h"
#include "device/memory.h"
#include "editor/shell/editor.h"
#include "editor/workbench/transfers.h"
#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/virtual_pc.h"

namespace {

std::filesystem::path const& work_dir() {
    static std::filesystem::path const dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "deckedit-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Every record costs an acknowledgement wait (answered by the keyboard); longer inputs add nothing
    // new.
    if (size > 600) return 0;
    std::filesystem::path const dir = work_dir();
    {
        std::ofstream out(dir / "Pinput", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    glyph::pc::DosFiles files(glyph::pc::DosFiles::Config{.drives = {}, .working_directory = dir});
    glyph::pc::ScriptedInput input;
    glyph::pc::CapturedOutput output;
    // The XT path at 8 MHz: its waits are a few counted loops and the keyboard answers every
    // acknowledgement at once, so thousands of inputs run in seconds (6 a second before, with every
    // acknowledgement waited out); the readers fuzzed here are the same on every path, and the paths
    // have their own tests.
    glyph::pc::VirtualPc pc(glyph::pc::MachineConfig{.model_byte = 0xFE}, files, input, output);
    // A keyboard on the cable answers the acknowledgement requests, as it does for the editor.
    glyph::device::GlyphDeck keyboard(glyph::device::new_keyboard(size % 2 == 0 ? 'k' : 'a', ""));
    pc.attach_keyboard(&keyboard);
    glyph::editor::Editor e(pc);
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
