// The key table: the keyboard picture's table (keys/key_picture.h, the one the emulated keyboard's
// tools name their keys from too) adapted to the identified keyboard.
#include "editor/shell/key_table.h"

#include <algorithm>

#include "keys/key_picture.h"

namespace glyph::editor {

namespace {

static_assert(kKeyCount == keys::kKeyCount);

KeyRecord record_of(keys::KeyBox const& box, std::string_view name, std::uint8_t lcd_type) {
    return KeyRecord{box.x1,  box.y1, box.x2, box.y2, box.left, box.right, box.up, box.down, 0, std::string(name),
                     lcd_type};
}

}  // namespace

KeyTable standard_key_table() {
    KeyTable table;
    auto const picture = keys::key_picture(2, 0, 0);  // board type 2 keeps the standard picture
    for (int k = 0; k < kKeyCount; ++k)
        table.keys[k] = record_of(keys::standard_box(k), keys::standard_name(k), keys::standard_lcd_type(k));
    table.erase_segments = {};
    table.erase_segments[0] = picture.erase;
    return table;
}

void copy_layout_names(Editor& e, int layout_number) {
    for (int k = 1; k <= 55; ++k) e.key_table.keys[k].name = keys::layout_name(layout_number, k);
}

void setup_key_table(Editor& e) {
    auto& table = e.key_table;
    // Geometry, model names and layout names from the picture's table; the displays by the letter
    // unless the all-keys flag keeps them all; then the label widths.
    auto const picture = keys::key_picture(e.state.board_type, e.state.identification_letter, e.state.layout_number);
    for (int k = 0; k < kKeyCount; ++k) {
        auto const i = static_cast<std::size_t>(k);
        table.keys[k] = record_of(picture.boxes[i], picture.names[i],
                                  keys::lcd_type(e.state.identification_letter, k, e.state.all_keys));
    }
    table.erase_segments = {};
    table.erase_segments[0] = picture.erase;
    for (auto& key : table.keys) key.label_width = static_cast<std::int16_t>(std::max(0, key.x2 - key.x1 - 1));
}

}  // namespace glyph::editor
