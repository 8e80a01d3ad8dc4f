// The editor's test bench on the kit's machine (host/test_kit.h): the emulated keyboard on its cable,
// scripted keys and captured output in its own directory, the shipped data files copied in, and the
// screen read back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/shell/deckedit.h"
#include "editor/shell/editor.h"
#include "editor/shell/parameters.h"
#include "editor/shell/screen.h"
#include "host/test_kit.h"
#include "pc/user_io/user_io.h"
#include "pc/term/cp437.h"
#include "pc/virtual_pc.h"

namespace glyph::editor::testing {

// The screen as text, from the kit: a row, columns of a row, a cell's character and attribute, the whole
// screen, and a text of the editor's own (code page 437) as the screen shows it.
using host::readable;
using host::screen_attr;
using host::screen_char;
using host::screen_dump;
using host::screen_row;
using host::screen_text;

// One character of code page 437 as the screen shows it (the suite's table, pc/term/cp437.h).
inline std::string cp437_to_utf8(std::uint8_t c) { return std::string(term::cp437_to_utf8(c)); }

inline std::string read_binary(std::filesystem::path const& path) { return glyph::testkit::read_file(path); }

// A pictogram or character record as the editor writes it: "level key type " and the data bytes.
std::string picto_record(int level, int key, int type, std::string const& data);
std::filesystem::path data_dir();

// The kit's machine (a keyboard of model letter k on the cable by default), and the shipped data files.
struct BenchConfig : host::TestMachineConfig {
    BenchConfig() { model = 'k'; }
    bool data_files = true;  // copy data/ into the working directory
};
BenchConfig without_keyboard();
BenchConfig without_data_files();
BenchConfig with_machine(pc::MachineConfig machine);

// The kit's TestMachine (its PC, keyboard, input, output, directory, files and trace), with the
// screen on and the editor's keys and state beside it.
class Bench : public host::TestMachine {
public:
    explicit Bench(BenchConfig config = {});
    ~Bench();

    bool has_keyboard() const;

    // Runs DECKEDIT on the machine.
    int run(std::vector<std::string> const& args);

    // An editor state on this machine with the shipped wording read, for the screen routines.
    Editor& editor();
    // Runs one of the editor's routines on `e` (default: editor()) as a program on the machine, so an
    // exit_program inside it ends there; its exit code.
    int run_routine(int (*routine)(Editor&));
    int run_routine(int (*routine)(Editor&), Editor& e);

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
