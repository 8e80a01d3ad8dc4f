// The test kit: everything a test, a fuzz target or a benchmark above the link needs to build its
// machine and read what happened on it.
//
//   - the machines, one named row each (`Path::At`, `Path::Xt477`, ...): model byte, keyboard interface,
//     clock, the deckedit.def that goes with it, the machine and speed class the programs then find;
//   - `TestMachine` (test_machine.h), made from a row by `machine_config`;
//   - the screen as text: video memory read back as lines, through the suite's code page 437 table;
//   - from pc/testing: `TempDir`, `hex` and `hex_lines`, and the process helpers (`ProcessDirectory`,
//     `shell_output`, `TmuxPane`).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "host/test_machine.h"
#include "link/link.h"
#include "pc/testing/hex.h"
#include "pc/testing/process.h"
#include "pc/testing/temp_dir.h"
#include "pc/virtual_pc.h"

namespace glyph::host {

using testkit::hex;
using testkit::hex_lines;

// The machines the tests run on, by what they are: the processor's clock on the XT path, the AT, the
// Model 30, and a model byte that names no machine (F8) with each interface.
enum class Path : std::uint8_t {
    Pc477,           // the PC (model byte FF) at 4.77 MHz
    Xt477,           // the XT (FE) at 4.77 MHz
    Xt6,             // the XT at 6 MHz
    Xt8,             // the PC's model byte FF at 8 MHz
    Xt,              // the XT (FE) at the virtual PC's own 8 MHz
    Xt10,            // the XT at 10 MHz
    XtUnconfigured,  // the XT at 10 MHz whose deckedit.def names no clock
    At,              // the AT (FC) at 8 MHz
    Model30,         // the Model 30 (FA) at 8 MHz
    UnknownXt,       // model byte F8 on the XT interface
    UnknownAt,       // F8 on the AT interface
    UnknownModel30,  // F8 on the Model 30's interface
    Xt20,            // the XT at 20 MHz: the fastest clocks, whose cycles at 24 and 28 MHz are not a
    Xt24,            //   whole number of nanoseconds
    Xt28,
};

struct MachineRow {
    Path path;
    char const* name;  // a test name's last part ("xt_10mhz")
    std::uint8_t model_byte;
    std::optional<pc::KeyboardInterface> interface;  // nothing: the one the model byte stands for
    std::uint32_t clock_khz;
    char const* config;  // deckedit.def
    link::MachineClass machine_class;
    std::int16_t speed_class;  // what the programs find from the clock deckedit.def gives
};

inline std::ostream& operator<<(std::ostream& out, MachineRow const& row) { return out << row.name; }

// Every row, in the order of the enum.
std::span<MachineRow const> machine_table();
MachineRow const& machine_row(Path path);
inline std::ostream& operator<<(std::ostream& out, Path path) { return out << machine_row(path).name; }

// A fresh machine of this row: a keyboard of model letter `model` on its cable (or none).
TestMachineConfig machine_config(MachineRow const& row, char model = 'k', bool attached = true,
                                 pc::Country layout = pc::Country::Us);
TestMachineConfig machine_config(Path path, char model = 'k', bool attached = true,
                                 pc::Country layout = pc::Country::Us);
// The same with the keyboard on its cable and the PC's national layout `layout`.
TestMachineConfig machine_config(Path path, char model, pc::Country layout);

// A deckedit.def naming the row's clock in whole MHz, as a user writes it ("TAKTFREQUENZ = 8\r\n").
std::string clock_setting(Path path);

// The screen as text (rows and columns 1-based, as the programs count them). Each cell's character as
// the PC draws it, in UTF-8 (code page 437, pc/term/cp437.h).
std::uint8_t screen_char(pc::VirtualPc& pc, int column, int row);
std::uint8_t screen_attr(pc::VirtualPc& pc, int column, int row);
// The text of columns x1..x2 of a row.
std::string screen_text(pc::VirtualPc& pc, int x1, int x2, int row);
// The whole text of one row, trailing blanks kept.
std::string screen_row(pc::VirtualPc& pc, int row);
// The whole screen, 25 lines each ended by "\n".
std::string screen_dump(pc::VirtualPc& pc);
// A text in code page 437 as the screen shows it, trailing blanks dropped.
std::string readable(std::string_view text);

}  // namespace glyph::host
