// Fuzz target: the readers of the work files and of loaded string and pictogram files, the string
// transfer, the condensing of saved files, and the read-back's conversion of keystrokes, all on the
// same input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "editor/shell/editor.h"
#include "editor/shell/key_table.h"
#include "editor/workbench/loading.h"
#include "editor/workbench/read_back.h"
#include "editor/workbench/saving.h"
#include "editor/workbench/transfers.h"
#include "editor/workbench/work_files.h"
#include "device/glyph_deck.h"
#include "device/memory.h"
#include "host/test_kit.h"
#include "pc/dos/dos_files.h"
#include "pc/testing/temp_dir.h"
#include "pc/user_io/user_io.h"

namespace {

void write(std::filesystem::path const& path, std::uint8_t const* data, std::size_t size) {
    glyph::testkit::write_file(path, std::string_view(reinterpret_cast<char const*>(data), size));
}

// The folder and its DOS files are made once per process: a fresh folder for every input cost more than
// the input's work (and every new path name stays in the file writer's table of folders already cleaned,
// so that each input looked like a leak to the fuzzer). Each input empties the folder first, so no input
// sees the files of the one before; the PC and the keyboard are new for each input.
// The folder lies in memory where the machine has /dev/shm: the saves' flushes to the disk (the file
// writer's fsync) and a disk's file creation are most of an input's time on a real disk.
std::filesystem::path fast_root() {
    std::error_code ec;
    return ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path(ec);
}

struct Fixed {
    glyph::testkit::TempDir dir{"editor-work-files-fuzz", fast_root()};
    glyph::pc::DosFiles files{{.drives = {}, .working_directory = dir.path()}};
};

Fixed& fixed() {
    static Fixed f;
    return f;
}

void empty_folder(std::filesystem::path const& dir) {
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Every string sent costs an acknowledgement wait; longer inputs add nothing new.
    if (size > 800) return 0;
    // The XT path at 8 MHz: its waits are a few counted loops and the keyboard answers every
    // acknowledgement; the readers fuzzed here are the same on every path.
    Fixed& f = fixed();
    std::filesystem::path const& dir = f.dir.path();
    empty_folder(dir);
    auto const config = glyph::host::machine_config(glyph::host::Path::Xt, 'a');
    glyph::device::GlyphDeck keyboard(glyph::device::new_keyboard(config.model, config.version));
    glyph::pc::ScriptedInput input;
    glyph::pc::CapturedOutput output;
    glyph::pc::VirtualPc pc(config.machine, f.files, input, output);
    pc.attach_keyboard(&keyboard);
    for (char const* name : {"pdkt_0.tmp", "pdkt0.tmp", "pdkt5.tmp", "PIN.STR", "PIN.LCD"})
        write(dir / name, data, size);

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

    // On a full disk (every other input) the appends are held in memory and the readers read the work
    // file with them at its end; with room again they go to the disk.
    if (size > 1 && (data[1] & 1) != 0) f.files.set_space_limit(data[1] >> 4);
    e.state.current_level = 0;
    glyph::editor::append_string(e);
    glyph::editor::append_pictogram(e);
    glyph::editor::read_string(e);
    glyph::editor::read_pictogram(e);
    glyph::editor::send_strings(e, "DKT_0.TMP");
    f.files.set_space_limit(std::nullopt);
    glyph::editor::read_string(e);
    return 0;
}
