// Screen frames and the keyboard picture.
#include "editor/shell/frames.h"

#include <algorithm>

#include "editor/shell/screen.h"

namespace glyph::editor {

namespace {

// Code page 437 line characters by connection code (1 up, 2 right, 4 down, 8 left, added up); code 10
// is the horizontal and code 5 the vertical line.
// clang-format off
constexpr std::uint8_t kSingleLines[16] = {
    0x20, 0xB3, 0xC4, 0xC0, 0xB3, 0xB3, 0xDA, 0xC3, 0xC4, 0xD9, 0xC4, 0xC1, 0xBF, 0xB4, 0xC2, 0xC5,
};
constexpr std::uint8_t kDoubleLines[16] = {
    0x20, 0xBA, 0xCD, 0xC8, 0xBA, 0xBA, 0xC9, 0xCC, 0xCD, 0xBC, 0xCD, 0xCA, 0xBB, 0xB9, 0xCB, 0xCE,
};
// clang-format on
constexpr int kHorizontal = 10;
constexpr int kVertical = 5;

// Cells are kept sign-extended, as a character of the code page read into a signed 16-bit value.
std::int16_t stored(std::uint8_t character) { return static_cast<std::int16_t>(static_cast<std::int8_t>(character)); }

bool in_buffer(int x, int y) { return x >= 0 && x < kBufferColumns && y >= 0 && y < kBufferRows; }

void put(Editor& e, int x, int y, std::uint8_t character) {
    if (in_buffer(x, y)) e.frame[y][x] = stored(character);
}

std::int16_t cell(Editor const& e, int x, int y) { return in_buffer(x, y) ? e.frame[y][x] : stored(' '); }

// The set of the last box drawn; erase_segment repairs its ends with it.
LineStyle current_set(Editor const& e) { return static_cast<LineStyle>(e.screen.line_style); }

void join(Editor& e, int x, int y, LineStyle style) {
    put(e, x, y, line_char(style, connection_code(e, x, y, style)));
}

}  // namespace

std::uint8_t line_char(LineStyle style, int code) {
    return (style == LineStyle::Single ? kSingleLines : kDoubleLines)[code & 15];
}

int clear_buffer(Editor& e) {
    for (auto& row : e.frame) row.fill(stored(' '));
    return 0;
}

int buffer_to_screen(Editor& e) {
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            auto const offset = static_cast<std::uint16_t>((x - 1) * 2 + (y - 1) * 160);
            e.pc.poke(e.state.video_segment, offset, static_cast<std::uint8_t>(e.frame[y][x] & 0xFF));
            e.pc.poke(e.state.video_segment, static_cast<std::uint16_t>(offset + 1), 7);
        }
    }
    cursor_home(e);
    return 0;
}

int is_line_char(std::int16_t character, LineStyle style) {
    if (character == stored(' ')) return 0;
    auto const* set = style == LineStyle::Single ? kSingleLines : kDoubleLines;
    return std::any_of(set, set + 16, [&](std::uint8_t c) { return stored(c) == character; }) ? 1 : 0;
}

int connection_code(Editor const& e, int x, int y, LineStyle style) {
    int code = 0;
    if (is_line_char(cell(e, x, y - 1), style)) code += 1;
    if (is_line_char(cell(e, x + 1, y), style)) code += 2;
    if (is_line_char(cell(e, x, y + 1), style)) code += 4;
    if (is_line_char(cell(e, x - 1, y), style)) code += 8;
    return code;
}

int draw_box(Editor& e, int x1, int y1, int x2, int y2, LineStyle style) {
    e.screen.line_style = static_cast<std::uint8_t>(style);
    for (int x = x1 + 1; x <= x2 - 1; ++x) {
        put(e, x, y1, line_char(style, kHorizontal));
        put(e, x, y2, line_char(style, kHorizontal));
    }
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        put(e, x1, y, line_char(style, kVertical));
        put(e, x2, y, line_char(style, kVertical));
    }
    for (int x = x1; x <= x2; ++x) {
        join(e, x, y1, style);
        join(e, x, y2, style);
    }
    for (int y = y1; y <= y2; ++y) {
        join(e, x1, y, style);
        join(e, x2, y, style);
    }
    return 0;
}

int erase_segment(Editor& e, int x1, int y1, int x2, int y2, LineStyle style) {
    (void)style;  // the ends are repaired with the set of the last box drawn
    if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) return 0;
    LineStyle const set = current_set(e);
    if (x1 == x2) {
        for (int y = y1; y <= y2; ++y) put(e, x1, y, ' ');
        join(e, x1, y1, set);
        join(e, x1, y2, set);
    } else if (y1 == y2) {
        for (int x = x1; x <= x2; ++x) put(e, x, y1, ' ');
        join(e, x1, y1, set);
        join(e, x2, y1, set);
    }
    return 0;
}

int draw_frames(Editor& e, int kind) {
    // The outer frame with the two title boxes at the top and the two status boxes at the bottom.
    draw_box(e, 1, 1, 80, 25, LineStyle::Double);
    draw_box(e, 1, 1, 40, 4, LineStyle::Double);
    draw_box(e, 40, 1, 80, 4, LineStyle::Double);
    draw_box(e, 1, 22, 40, 25, LineStyle::Double);
    draw_box(e, 40, 22, 80, 25, LineStyle::Double);

    if (kind == 2) {
        for (auto const& key : e.key_table.keys) {
            if (key.x1 == 0 && key.y1 == 0 && key.x2 == 0 && key.y2 == 0) continue;
            draw_box(e, key.x1, key.y1, key.x2, key.y2, LineStyle::Single);
        }
        char const letter = e.state.identification_letter;
        bool const standard_geometry = e.state.board_type == 2 || (e.state.board_type == 4 && letter != 'n' &&
                                                                   letter != 'o' && letter != 'p' && letter != 'v');
        if (standard_geometry) {
            // The wide keys at the edges of the blocks again, so that their joints come out right.
            // clang-format off
            static constexpr std::int16_t kEdgeBoxes[14][4] = {
                {13, 11, 16, 13}, {13, 13, 17, 15}, {13, 15, 18, 17}, {13, 17, 17, 19}, {13, 19, 17, 21},
                {52, 11, 56, 13}, {53, 13, 56, 17}, {53, 17, 56, 19}, {52, 19, 56, 21}, {63, 11, 66, 13},
                {63, 13, 66, 15}, {63, 15, 66, 17}, {63, 17, 66, 19}, {63, 19, 66, 21},
            };
            // clang-format on
            for (auto const& b : kEdgeBoxes) draw_box(e, b[0], b[1], b[2], b[3], LineStyle::Single);
        }
        for (auto const& s : e.key_table.erase_segments) erase_segment(e, s[0], s[1], s[2], s[3], LineStyle::Single);
        // The key left of the return key, drawn again after the return key was opened.
        if (standard_geometry) {
            draw_box(e, 51, 15, 54, 17, LineStyle::Single);
        } else {
            draw_box(e, 43, 15, 46, 17, LineStyle::Single);
        }
    } else if (kind == 3) {
        int const key = std::clamp(e.state.current_key, 0, kKeyCount - 1);
        if (e.key_table.keys[key].lcd_type == 1) {
            draw_box(e, 31, 6, 48, 19, LineStyle::Single);
        } else {
            draw_box(e, 31, 8, 72, 17, LineStyle::Single);
        }
    }
    return 0;
}

int draw_key_labels(Editor& e) {
    for (auto const& key : e.key_table.keys) {
        e.screen.write_offset = key.x1 * 2 + key.y1 * 160;
        int const width = key.label_width;
        // Names are written as they stand: a key named "_" shows its legend, not an attribute change.
        std::string name = key.name.substr(0, static_cast<std::size_t>(std::max(0, width)));
        int const spare = width - static_cast<int>(key.name.size());
        int const left = spare / 2;
        int const right = spare - left;
        for (int i = 0; i < left; ++i) write_cell(e, ' ');
        for (char c : name) write_cell(e, static_cast<std::uint8_t>(c));
        for (int i = 0; i < right; ++i) write_cell(e, ' ');
        attr_normal(e);
    }
    return 0;
}

}  // namespace glyph::editor
