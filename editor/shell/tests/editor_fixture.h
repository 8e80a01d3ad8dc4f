// The editor's test bench: a fresh virtual PC with scripted keys and captured output in its own
// directory, the shipped data files copied in, and the screen read back as text.
//
// The machine is the test kit's host::TestMachine, with the emulated keyboard on its cable (nothing on
// it with without_keyboard()).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/shell/deckedit.h"
#include "editor/shell/editor.h"
#include "editor/shell/parameters.h"
#include "editor/shell/screen.h"
#include "pc/user_io/user_io.h"
#include "pc/virtual_pc.h"

#include "host/test_machine.h"

namespace glyph::editor::testing {

// Code page 437 made readable: box drawing, shades, blocks and the accented letters the editor uses.
std::string cp437_to_utf8(std::uint8_t c);
// A text of the editor's own (code page 437) as the screen dumps show it, trailing blanks dropped.
std::string readable(std::string_view text);

// The whole text of one screen row (1-based), trailing blanks kept.
std::string screen_row(pc::VirtualPc& pc, int row);
// The text of columns x1..x2 of a row.
std::string screen_text(pc::VirtualPc& pc, int x1, int x2, int row);
std::uint8_t screen_char(pc::VirtualPc& pc, int column, int row);
std::uint8_t screen_attr(pc::VirtualPc& pc, int column, int row);
// The whole screen, 25 lines.
std::string screen_dump(pc::VirtualPc& pc);

std::string read_binary(std::filesystem::path const& path);

// A pictogram or character record as the editor writes it: "level key type " and the data bytes.
std::string picto_record(int level, int key, int type, std::string const& data);
std::filesystem::path data_dir();

struct BenchConfig {
    pc::MachineConfig machine;
    char model = 'k';
    std::string version;
    bool keyboard = true;
    bool data_files = true;  // copy data/ into the working directory
};
BenchConfig without_keyboard();
BenchConfig without_data_files();
BenchConfig with_machine(pc::MachineConfig machine);

class Bench {
public:
    explicit Bench(BenchConfig config = {});
    ~Bench();

    pc::VirtualPc& pc();
    pc::ScriptedInput& input();
    std::string output() const;
    std::filesystem::path const& dir() const;
    void write_file(std::string const& name, std::string const& bytes);
    // Every send_sequence call so far.
    std::vector<std::vector<std::uint8_t>> trace() const;
    bool has_keyboard() const;
    // The emulated keyboard on the cable, with its memory.
    device::GlyphDeck& keyboard();

    // Runs DECKEDIT on the machine.
    int run(std::vector<std::string> const& args);

    // An editor state on this machine with the shipped wording read, for the screen routines.
    Editor& editor();

    // The user's keys, each half a second of virtual time after the one before, the first well after
    // the start-up (which drains waiting keystrokes more than once): text, an extended key, Ctrl-Break,
    // the end of input.
    void keys(std::string const& text);
    void extended(std::uint8_t scan);
    // A keystroke word as the BIOS gives it (scan code high, character low), for keys such as
    // Ctrl+Enter whose character differs from the plain key's.
    void keystroke(std::uint16_t word);
    void ctrl_break();
    // The BIOS shift flags (0040:0017) as the user's modifier keys set them.
    void modifiers(std::uint8_t shift_flags);
    void end();
    // Leaves this much virtual time before the next key (for steps that drain waiting keystrokes).
    void pause(Nanoseconds time);
    // From the main menu: the exit menu's "end the program", no transfer, the work saved as P`name`,
    // and the end of the keys.
    void quit_saving_as(std::string const& name);

    // The editor as the file workbenches find it: a keyboard of `board_type` (model letter a), the
    // drive and directory of the PC's current directory, the main menu's mask.
    Editor& prepared_for_files(int board_type);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace glyph::editor::testing
