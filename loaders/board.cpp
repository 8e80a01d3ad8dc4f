// The model-code table of the loaders and the tag rules.
#include "loaders/board.h"

#include <array>

namespace glyph::loaders {

namespace {

struct ModelRow {
    char code;
    std::uint8_t board_type;
    bool layout_flag;
    bool mark;
};

// clang-format off
constexpr std::array<ModelRow, 26> kModels{{
    {'a', 1, true,  false}, {'b', 1, true,  false}, {'c', 1, false, false},
    {'d', 1, true,  true},  {'e', 1, false, true},
    {'f', 3, true,  false}, {'g', 3, true,  false}, {'h', 3, false, false},
    {'i', 3, true,  true},  {'j', 3, false, true},
    {'7', 2, true,  false}, {'8', 2, false, false}, {'9', 2, false, false},
    {'k', 4, true,  false}, {'o', 4, false, false}, {'v', 4, false, false},
    {'l', 4, false, false}, {'m', 4, false, false}, {'n', 4, false, false}, {'p', 4, false, false},
    {'1', 0, false, false}, {'2', 0, false, false}, {'3', 0, false, false},
    {'4', 0, false, false}, {'5', 0, false, false}, {'6', 0, false, false},
}};
// clang-format on

constexpr std::array<std::string_view, 4> kTags{"RX1", "RX2", "RW1", "RW2"};

}  // namespace

std::optional<int> board_tag(std::string_view text) {
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (text == kTags[i]) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

bool tag_fits_board(int tag_board_type, int board_type) {
    bool const odd_tag = tag_board_type == 1 || tag_board_type == 3;
    if (odd_tag) return board_type == 1 || board_type == 3;
    return board_type == 2 || board_type == 4;
}

ModelInfo model_info(Loader loader, std::int16_t model_code) {
    for (auto const& row : kModels) {
        if (row.code != model_code) continue;
        ModelInfo info{row.board_type, row.layout_flag, row.mark};
        // DECKMIME selects the layout on the models o and v too.
        if (loader == Loader::Deckmime && (row.code == 'o' || row.code == 'v')) info.layout_flag = true;
        return info;
    }
    return {};
}

}  // namespace glyph::loaders
