// The full keyboard's files: built with the loaders' own translation, so that every string is just
// within the 126 key bytes a string packet holds.
#include "bench/full_keyboard.h"

#include <cstdint>

#include "device/key_table.h"
#include "loaders/layouts.h"

namespace glyph::bench {

namespace {

constexpr int kKeys = 127;
constexpr int kLevels = 4;
constexpr std::size_t kMaxKeyBytes = 126;
constexpr int kUsLayout = 1;

// Code page 437 text with the national letters of the eight layouts (a-umlaut 84, o-umlaut 94,
// u-umlaut 81, sharp s E1, e-acute 82, a-grave 85, c-cedilla 87, n-tilde A4), which the us layout types
// with Alt and the keypad: five key bytes each.
constexpr char kText[] =
    "Gr\x81\xE1"
    "e aus K\x94ln, caf\x82 \x85 la fa\x87on, se\xA4or: ABC xyz 0123 ";

std::string tag(int board_type) { return board_type == 4 ? "RW2" : "RX1"; }

std::string full_text(int level, int key, loaders::Loader loader) {
    std::string text;
    for (std::size_t i = static_cast<std::size_t>(level * 7 + key);; ++i) {
        std::string longer = text + kText[i % (sizeof kText - 1)];
        if (loaders::translate_text(longer, kUsLayout, loader).size() > kMaxKeyBytes) break;
        text = std::move(longer);
    }
    // A text ending in a blank would lose it to a reader that trims; end on a letter.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::string full_string_file(int board_type) {
    auto loader = board_type == 4 ? loaders::Loader::Deckmime : loaders::Loader::Deckload;
    std::string file = "0 0 " + tag(board_type) + "\r\n";
    for (int level = 0; level < kLevels; ++level) {
        for (int key = 1; key <= kKeys; ++key) {
            file += std::to_string(level) + " " + std::to_string(key) + " " + full_text(level, key, loader) + "\r\n";
        }
    }
    return file;
}

std::string full_picto_file(char model, int board_type) {
    std::string file = "0 0 0 " + tag(board_type) + std::string(9, ' ');
    for (int level = 0; level < kLevels; ++level) {
        for (int key = 1; key <= kKeys; ++key) {
            int type = device::display_type(model, static_cast<std::uint8_t>(key));
            if (type == 0) continue;
            file += std::to_string(level) + " " + std::to_string(key) + " " + std::to_string(type) + " ";
            std::size_t size = type == 2 ? 20 : 12;
            for (std::size_t i = 0; i < size; ++i) file += static_cast<char>((key * 7 + level * 13 + i * 29) & 0xFF);
        }
    }
    return file;
}

}  // namespace glyph::bench
