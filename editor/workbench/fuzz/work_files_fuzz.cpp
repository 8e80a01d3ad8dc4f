// Fuzz target: the readers of the work files and of loaded string and pictogram files, the string
// transfer, the condensing of saved files, and the read-back's conversion of keystrokes, all on the
// same input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "device/glyph_deck.h"
#include "device/memory.h"
#include "editor/shell/editor.h"
#include "editor/shell/key_table.h"
#include "editor/workbench/loading.h"
#include "editor/workbench/read_back.h"
#include "editor/workbench/saving.h"
#include "editor/workbench/transfers.h"
#include "editor/workbench/work_files.h"
#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/virtual_pc.h"

namespace {

std::filesystem::path const& work_dir() {
    static std::filesystem::path const dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "deckedit-work-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void write(std::filesystem::path const& path, std::uint8_t const* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Every string sent costs an acknowledgement wait; longer inputs add nothing new.
    if (size > 800) return 0;
    std::filesystem::path const dir = work_dir();
    for (char const* name : {"pdkt_0.tmp", "pdkt0.tmp", "pdkt5.tmp", "PIN.STR", "PIN.LCD"})
        write(dir / name, data, size);

    glyph::pc::DosFiles files(glyph::pc::DosFiles::Config{.drives = {}, .working_directory = dir});
    glyph::pc::ScriptedInput input;
    glyph::pc::CapturedOutput output;
    // The XT path at 8 MHz: its waits are a few counted loops and the keyboard answers every
    // acknowledgement; the readers fuzzed here are the same on every path.
    glyph::pc::VirtualPc pc(glyph::pc::MachineConfig{.model_byte = 0xFE}, files, input, output);
    glyph::device::GlyphDeck keyboard(glyph::device::new_keyboard('a', ""));
    pc.attach_keyboard(&keyboard);
    glyph::editor::Editor e(pc);
    e.state.video_segment = 0xB800;
    e.state.board_type = static_cast<int>(size % 4) + 1;
    e.state.identification_letter = 'a';
    e.state.layout_number = static_cast<int>(size % 8) + 1;
    e.key_table = glyph::editor::standard_key_table();
    e.link.machine_class = glyph::link::MachineClass::Xt;
    e.link.speed_class = 3;

    e.state.current_key = size > 0 ? data[0] % glyph::editor::kKeyCount : 30;
    glyph::editor::read_string(e);
    glyph::editor::read_pictogram(e);
    glyph::editor::send_strings(e, "DKT_0.TMP");

    for (int level = 0; level < 4; ++level) {
        glyph::pc::FilePtr in(pc.open_file("PIN.STR", glyph::pc::FileMode::ReadBinary));
        if (in) glyph::editor::split_string_file(e, level, in.get());
        glyph::pc::FilePtr lcd(pc.open_file("PIN.LCD", glyph::pc::FileMode::ReadBinary));
        if (lcd) glyph::editor::split_pictogram_file(e, level, lcd.get());
    }
    write(dir / "pdkt0.tmp", data, size);
    write(dir / "pdkt_0.tmp", data, size);
    glyph::pc::FilePtr out(pc.open_file("POUT.BIN", glyph::pc::FileMode::WriteBinary));
    if (out) {
        glyph::editor::write_string_level(e, 0, out.get());
        glyph::editor::write_pictogram_level(e, 0, out.get());
        glyph::editor::write_pictogram_level(e, 5, out.get());
    }
    (void)glyph::editor::convert_answer_text(e, std::span<const std::uint8_t>(data, size));
    return 0;
}
