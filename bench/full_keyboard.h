// The full keyboard the benchmarks load: a string on every key 1..127 on all four levels, each as long
// as 126 key bytes allow under the us layout and with national characters in it, and a pictogram on
// every display key on every level.
#pragma once

#include <string>

namespace glyph::bench {

// The string file (.STR) for a keyboard of board type 1 (tag RX1) or 4 (tag RW2).
std::string full_string_file(int board_type);
// The pictogram file (.LCD) for a keyboard of model letter `model`, tagged for `board_type`.
std::string full_picto_file(char model, int board_type);

}  // namespace glyph::bench
