// The machine's settings on the host: the environment variables that describe the virtual PC.
//
//   GLYPHDECK_MACHINE    the BIOS model byte, hex ("FC", "fe", "0xFA"); default FC, an AT
//   GLYPHDECK_INTERFACE  the keyboard interface: xt, at or 30; default the one the model byte stands for
//   GLYPHDECK_MHZ        the processor's clock in MHz, e.g. 8 or 4.77; default 8
//   GLYPHDECK_PC_LAYOUT  the PC's national keyboard driver: us uk fr gr it sp sf sg; default us
//   GLYPHDECK_DISPLAY    colour, mono, or a video mode number (decimal or 0x hex); default colour,
//                        mono when NO_COLOR is set and not empty
// An unset or empty variable takes its default. A bad value is refused with a message that names the
// setting and the values it accepts; the caller does not start the program then.
#pragma once

#include <functional>
#include <string>

#include "pc/virtual_pc.h"

namespace glyph::pc {

// Looks up one environment variable: its value, or null when it is not set (std::getenv fits).
using EnvironmentLookup = std::function<const char*(const char*)>;

struct MachineSettings {
    MachineConfig config;
    std::string error;  // empty when every setting was good
    bool ok() const { return error.empty(); }
};

MachineSettings read_machine_settings(EnvironmentLookup const& lookup);

}  // namespace glyph::pc
