// DECKFLIP12: converts a user's string, pictogram and character-set files between the two arrangements
// of the programmable function-key rows.
//
//     deckflip12 NAME     reads PNAME.STR, PNAME.LCD and PNAME.CHR from the current directory and writes
//                         PKONV.STR, PKONV.LCD and PKONV.CHR, keys 104-115 and 116-127 swapped.
#pragma once

#include <string>
#include <vector>

#include "pc/pc.h"

namespace glyph::flip {

int deckflip12(pc::Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::flip
