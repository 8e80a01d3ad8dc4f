// Shared by the loaders' end-to-end tests: a machine of the kit (host/test_kit.h) on one of the three
// keyboard paths with a deckedit.def in its working directory, and the link trace as readable
// hexadecimal.
#pragma once

#include <string>
#include <vector>

#include "device/glyph_deck.h"
#include "host/test_kit.h"
#include "loaders/loader_run.h"

namespace glyph::loaders::testing {

// The three ways the PC talks to the keyboard (the cable's paths), each on its machine of the kit at
// 8 MHz: the AT, the XT, the Model 30.
using host::Path;
inline constexpr Path kAllPaths[] = {Path::At, Path::Xt, Path::Model30};

inline char const* path_name(Path path) { return host::machine_row(path).name; }

using host::machine_config;

// A machine with the configuration file every keyboard program reads.
inline void write_config(host::TestMachine& machine) { machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\r\n"); }

using glyph::testkit::hex;

// The trace from call `from` on, one string per send_sequence call.
inline std::vector<std::string> trace_lines(host::TestMachine& machine, std::size_t from = 0) {
    return machine.trace_lines(from);
}

inline bool trace_has(host::TestMachine& machine, std::string const& line) {
    for (auto const& l : trace_lines(machine)) {
        if (l == line) return true;
    }
    return false;
}

// A run of one loader on the machine's path, as its program would have it after start-up.
inline LoaderRun make_run(host::TestMachine& machine, Loader loader, Path path, int board_type, int layout = 4) {
    LoaderRun run(machine.pc(), loader);
    run.link.machine_class = host::machine_row(path).machine_class;
    run.link.speed_class = 3;
    run.board_type = board_type;
    run.layout = layout;
    return run;
}

}  // namespace glyph::loaders::testing

namespace glyph::loaders::testing {

// Runs a step that may end the program: its exit code, or -1 when it returned normally.
template <typename Step>
int exit_code_of(Step&& step) {
    try {
        step();
    } catch (pc::ProgramExit const& exit) {
        return exit.code;
    }
    return -1;
}

}  // namespace glyph::loaders::testing

namespace glyph::loaders::testing {

// What the keyboard stored; empty when nothing is stored there.
inline device::Bytes stored_string(host::TestMachine& machine, int level, int key) {
    auto const& strings = machine.keyboard().memory().strings;
    auto it = strings.find(device::Slot{static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(key)});
    return it == strings.end() ? device::Bytes{} : it->second;
}
inline device::Bytes stored_bitmap(host::TestMachine& machine, int plane, int key) {
    auto const& bitmaps = machine.keyboard().memory().bitmaps;
    auto it = bitmaps.find(device::Slot{static_cast<std::uint8_t>(plane), static_cast<std::uint8_t>(key)});
    return it == bitmaps.end() ? device::Bytes{} : it->second;
}
inline device::Bytes stored_key_program(host::TestMachine& machine, int key) {
    auto const& programs = machine.keyboard().memory().key_programs;
    auto it = programs.find(static_cast<std::uint8_t>(key));
    return it == programs.end() ? device::Bytes{} : it->second;
}
inline char stored_layout_letter(host::TestMachine& machine) { return machine.keyboard().memory().layout; }

// A keyboard whose reset never ends: it takes no byte after the reset command.
inline void make_reset_endless(host::TestMachine& machine) {
    machine.keyboard().faults().slow_reset = 3600 * kSecond;
}

}  // namespace glyph::loaders::testing
