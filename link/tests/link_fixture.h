// The machines the link's tests run on: each machine class and speed class, with the deckedit.def
// that goes with it, and small helpers for reading a test machine's trace.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/glyph_deck.h"
#include "host/test_machine.h"
#include "link/link.h"
#include "pc/pc.h"
#include "pc/virtual_pc.h"

namespace glyph::link::testing {

struct MachineCase {
    const char* name;
    std::uint8_t model_byte;
    std::optional<pc::KeyboardInterface> interface;  // nothing: the one the model byte stands for
    std::uint32_t clock_khz;
    const char* config;  // deckedit.def
    MachineClass machine_class;
    std::int16_t speed_class;
};

inline std::ostream& operator<<(std::ostream& out, MachineCase const& c) {
    return out << c.name;
}

// clang-format off
inline const MachineCase kMachines[] = {
    {"xt_4mhz",          0xFE, {},                             4770,  "TAKTFREQUENZ = 4\n",                   MachineClass::Xt, 1},
    {"xt_6mhz",          0xFE, {},                             6000,  "TAKTFREQUENZ = 6\n",                   MachineClass::Xt, 2},
    {"xt_8mhz",          0xFF, {},                             8000,  "TAKTFREQUENZ = 8\n",                   MachineClass::Xt, 3},
    {"xt_10mhz",         0xFE, {},                             10000, "TAKTFREQUENZ = 10\n",                  MachineClass::Xt, 4},
    {"xt_unconfigured",  0xFE, {},                             10000, "REM no clock given\n",                 MachineClass::Xt, 0},
    {"at",               0xFC, {},                             8000,  "RECHNERTYP = XT\nTAKTFREQUENZ = 8\n",  MachineClass::At, 3},
    {"model30",          0xFA, {},                             8000,  "TAKTFREQUENZ = 8\n",                   MachineClass::Model30, 3},
    {"unknown_xt",       0xF8, pc::KeyboardInterface::Xt,      8000,  "RECHNERTYP = XT\nTAKTFREQUENZ = 8\n",  MachineClass::Xt, 3},
    {"unknown_at",       0xF8, pc::KeyboardInterface::At,      8000,  "RECHNERTYP = at\n",                    MachineClass::At, 0},
    {"unknown_model30",  0xF8, pc::KeyboardInterface::Model30, 8000,  "RECHNERTYP = 30\n",                    MachineClass::Model30, 0},
};
// clang-format on

inline host::TestMachineConfig machine_config(MachineCase const& c, char model = 'k', bool attached = true) {
    host::TestMachineConfig config;
    config.machine.model_byte = c.model_byte;
    config.machine.keyboard_interface = c.interface;
    config.machine.clock_khz = c.clock_khz;
    config.model = model;
    config.keyboard_attached = attached;
    return config;
}

using Bytes = std::vector<std::uint8_t>;

// The trace's lines as text ("1B 43 01"), for readable failures.
inline std::string hex(Bytes const& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}
inline std::vector<std::string> hex_lines(std::vector<Bytes> const& trace) {
    std::vector<std::string> lines;
    for (Bytes const& b : trace) lines.push_back(hex(b));
    return lines;
}

// The bytes the keyboard's receiver decoded (after the path's escapes), in order.
inline Bytes received(device::GlyphDeck const& keyboard) {
    Bytes bytes;
    for (std::string const& text : keyboard.log().texts(device::LogKind::Byte)) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(0, 2), nullptr, 16)));
    }
    return bytes;
}
// Every byte of the trace, in order: what the keyboard should have received.
inline Bytes traced(std::vector<Bytes> const& trace) {
    Bytes bytes;
    for (Bytes const& line : trace) bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

// Runs `body` as a program would run, returning its exit code (0 when it returned normally).
template <typename Body>
int run_body(Body&& body) {
    try {
        body();
        return 0;
    } catch (pc::ProgramExit const& exit) {
        return exit.code;
    }
}

}  // namespace glyph::link::testing
