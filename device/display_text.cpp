// Braille cells: the Unicode Braille Patterns block, U+2800 plus one bit per dot; dots 1-2-3 and 7 are
// the left column from the top, 4-5-6 and 8 the right (The Unicode Standard, chapter 21.1 "Braille").
#include "device/display_text.h"

namespace glyph::device {

// Converts character bitmaps between packed bytes and a pixel grid, and draws a grid as lines of
// text. The byte count alone picks the layout: 12 bytes are rows of an 8 by 12 picture with the
// high bit leftmost, 20 bytes are columns of a 20 by 8 one, and other sizes give a default Pixels.
// The reverse conversion must be given the same WideTop, or a wide picture comes back upside down.
Pixels pixels_of_bitmap(Bytes const& bytes, WideTop top) {
    if (bytes.size() == 12) {
        Pixels p(8, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 8; ++x) p.set(x, y, (bytes[static_cast<std::size_t>(y)] >> (7 - x)) & 1);
        return p;
    }
    if (bytes.size() == 20) {
        Pixels p(20, 8);
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 8; ++y) {
                int bit = top == WideTop::Bit0 ? y : 7 - y;
                p.set(x, y, (bytes[static_cast<std::size_t>(x)] >> bit) & 1);
            }
        return p;
    }
    return {};
}

// Only an exact 8 by 12 grid takes the row layout; every other size becomes 20 column bytes, cut
// off at 20 by 8 and zero-filled where the grid is smaller.
Bytes bitmap_of_pixels(Pixels const& p, WideTop top) {
    if (p.width == 8 && p.height == 12) {
        Bytes b(12, 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 8; ++x)
                if (p.at(x, y)) b[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
        return b;
    }
    Bytes b(20, 0);
    for (int x = 0; x < 20 && x < p.width; ++x)
        for (int y = 0; y < 8 && y < p.height; ++y)
            if (p.at(x, y))
                b[static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << (top == WideTop::Bit0 ? y : 7 - y));
    return b;
}

int cells_wide(int width, Cells cells) { return cells == Cells::Braille ? (width + 1) / 2 : width; }
// Rounds up so that a partial cell still gets a line: 10 pixel rows need (10 + 3) / 4 = 3 Braille
// lines.
int cells_high(int height, Cells cells) {
    switch (cells) {
        case Cells::Braille: return (height + 3) / 4;
        case Cells::HalfBlocks: return (height + 1) / 2;
        case Cells::Ascii: return height;
    }
    return height;
}

namespace {
// The last branch emits three bytes, so it holds only up to U+FFFF; U+2588 becomes E2 96 88.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::vector<std::string> draw_pixels(Pixels const& p, Cells cells) {
    std::vector<std::string> lines;
    int rows = cells_high(p.height, cells), cols = cells_wide(p.width, cells);
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < cols; ++c) {
            switch (cells) {
                case Cells::Braille: {
                    // Indexed by row, then column. The bottom row breaks the sequence because dots
                    // 7 and 8 hold the two highest bits: top left plus bottom right is 0x01 |
                    // 0x80, giving U+2881.
                    static constexpr int kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
                    int bits = 0;
                    for (int dy = 0; dy < 4; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            if (p.at(c * 2 + dx, r * 4 + dy)) bits |= kDot[dy][dx];
                    append_utf8(line, static_cast<char32_t>(0x2800 + bits));
                    break;
                }
                case Cells::HalfBlocks: {
                    // With an odd height the last line asks for a row just past the grid.
                    bool up = p.at(c, r * 2), down = p.at(c, r * 2 + 1);
                    if (up && down) append_utf8(line, U'\u2588');
                    else if (up) append_utf8(line, U'\u2580');
                    else if (down) append_utf8(line, U'\u2584');
                    else line += ' ';
                    break;
                }
                case Cells::Ascii: line += p.at(c, r) ? '#' : '.'; break;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace glyph::device
