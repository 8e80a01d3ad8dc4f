// Board types, the tags files carry for them, and what the loaders make of a keyboard's model code.
//
// A file made for one keyboard family carries a tag: RX1, RX2, RW1, RW2 for the board types 1 to 4. A
// tag ending in 1 fits the types 1 and 3, one ending in 2 fits 2 and 4; board type 0 (a model the
// loaders do not know) fits none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "loaders/layouts.h"

namespace glyph::loaders {

// The board type a tag stands for (1..4), or nothing when the text is no tag.
std::optional<int> board_tag(std::string_view text);
bool tag_fits_board(int tag_board_type, int board_type);

struct ModelInfo {
    int board_type = 0;
    bool layout_flag = false;  // the model takes the layout selection
    bool mark = false;         // the model sets DECKLOAD's AUTO flag to -1
};

// The loaders' reading of a model code (the identification answer looked up in the table). Codes the
// table does not name read as board type 0 without flags.
ModelInfo model_info(Loader loader, std::int16_t model_code);

}  // namespace glyph::loaders
