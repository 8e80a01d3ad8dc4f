// The two loader programs, as the suite's programs are: a function of the PC and the arguments.
//
// DECKLOAD [layout|no [string file [pictogram file [AUTO|SHOW_F]]]] serves board types 0 to 3;
// DECKMIME [layout|no [string file [pictogram file]]] [NO] serves board type 4, with up to four
// numbered file sets on the keyboards that hold them.
#pragma once

#include <string>
#include <vector>

#include "pc/pc.h"

namespace glyph::loaders {

int deckload(pc::Pc& pc, std::vector<std::string> const& args);
int deckmime(pc::Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::loaders
