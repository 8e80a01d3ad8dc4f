// Shared by the loaders' end-to-end tests: a test machine on one of the three keyboard paths with a
// deckedit.def in its working directory, and the link trace as readable hexadecimal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "device/glyph_deck.h"
#include "host/test_machine.h"
#include "loaders/loader_run.h"
#include "pc/cable.h"

namespace glyph::loaders::testing {

// The three ways the PC talks to the keyboard (the cable's paths), by the model byte that stands for them.
using Path = cable::Path;
inline constexpr Path kAllPaths[] = {Path::At, Path::Xt, Path::Model30};

inline char const* path_name(Path path) {
    switch (path) {
        case Path::At: return "AT";
        case Path::Xt: return "XT";
        case Path::Model30: return "Model30";
    }
    return "?";
}

inline std::uint8_t model_byte(Path path) {
    switch (path) {
        case Path::Xt: return 0xFE;
        case Path::Model30: return 0xFA;
        case Path::At: break;
    }
    return 0xFC;
}

inline link::MachineClass machine_class(Path path) {
    switch (path) {
        case Path::Xt: return link::MachineClass::Xt;
        case Path::Model30: return link::MachineClass::Model30;
        case Path::At: break;
    }
    return link::MachineClass::At;
}

inline host::TestMachineConfig machine_config(Path path, char model, pc::Country layout = pc::Country::Us) {
    host::TestMachineConfig config;
    config.machine.model_byte = model_byte(path);
    config.machine.layout = layout;
    config.model = model;
    return config;
}

// A machine with the configuration file every keyboard program reads.
inline void write_config(host::TestMachine& machine) { machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\r\n"); }

inline std::string hex(std::vector<std::uint8_t> const& bytes) {
    std::string out;
    char cell[4];
    for (auto b : bytes) {
        std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", b);
        out += cell;
    }
    return out;
}

// The trace from call `from` on, one string per send_sequence call.
inline std::vector<std::string> trace_lines(host::TestMachine& machine, std::size_t from = 0) {
    std::vector<std::string> lines;
    auto const& trace = machine.trace();
    for (std::size_t i = from; i < trace.size(); ++i) lines.push_back(hex(trace[i]));
    return lines;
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
    run.link.machine_class = machine_class(path);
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
