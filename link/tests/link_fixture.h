// The link's tests on the kit's machines (host/test_kit.h): every machine and speed class the link
// knows, with the deckedit.def that goes with it, and what crossed the cable read back from the
// keyboard's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/glyph_deck.h"
#include "host/test_kit.h"
#include "link/link.h"
#include "pc/pc.h"

namespace glyph::link::testing {

using MachineCase = host::MachineRow;
using glyph::testkit::hex;
using glyph::testkit::hex_lines;
using host::machine_config;
using host::machine_row;
using host::Path;

// Each machine class and speed class of the link, in one list for the tests that run on all of them.
inline const MachineCase kMachines[] = {
    machine_row(Path::Xt477),
    machine_row(Path::Xt6),
    machine_row(Path::Xt8),
    machine_row(Path::Xt10),
    machine_row(Path::XtUnconfigured),
    machine_row(Path::At),
    machine_row(Path::Model30),
    machine_row(Path::UnknownXt),
    machine_row(Path::UnknownAt),
    machine_row(Path::UnknownModel30),
};

using Bytes = std::vector<std::uint8_t>;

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
