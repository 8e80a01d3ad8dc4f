// The PC's text screen drawn in a terminal, changed cells only.
//
// References: xterm's control sequences (invisible-island.net/xterm/ctlseqs/ctlseqs.html: CUP
// "CSI r ; c H", CUF "CSI n C", SGR 0 1 4 5 7 22 24 25 27 30-37 40-47 90-97 100-107, DECSCUSR
// "CSI n SP q", DECTCEM "CSI ? 25 h/l"); the CGA's colour order and the MDA's attribute rules (IBM
// Monochrome Display and Printer Adapter and Color/Graphics Monitor Adapter technical references, as
// summarised in the HelpPC "video attributes" table).
#include "pc/term/screen_renderer.h"

#include <cstdlib>
#include <string_view>

#include "pc/term/cp437.h"

namespace glyph::term {
namespace {

// The CGA's colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey) as
// the terminal's ANSI colour numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white). Brown is drawn as the terminal's yellow, the nearest of its eight.
// clang-format off
constexpr std::array<int, 8> kCgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
// clang-format on

// Unchanged cells shorter than this between two changed ones are written again rather than skipped
// with a cursor move: a move costs at least four bytes (CSI n C).
constexpr int kBridgeCells = 4;

// The scan lines of a character cell: 8 on the colour adapter, 14 on the monochrome one.
constexpr int kColourCellLines = 8;
constexpr int kMonoCellLines = 14;

// DECSCUSR shapes: blinking block, blinking underline.
constexpr int kCursorBlock = 1;
constexpr int kCursorUnderline = 3;

bool contains_utf8(std::string_view value) {
    std::string lower;
    for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

void append_number(std::string& frame, int value) { frame += std::to_string(value); }

}  // namespace

Charset charset_from_environment() {
    for (char const* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        char const* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return contains_utf8(value) ? Charset::Utf8 : Charset::Ascii;
    }
    return Charset::Ascii;
}

ScreenRenderer::ScreenRenderer(pc::ConsoleOutput& out, RendererOptions options) : out_(out), options_(options) {}

void ScreenRenderer::invalidate() {
    shown_valid_ = false;
    clear_first_ = true;
    style_known_ = false;
    position_known_ = false;
    cursor_shape_ = -1;
    cursor_visible_ = -1;
}

ScreenRenderer::Style ScreenRenderer::style_of(std::uint8_t attribute, Display display) const {
    Style style;
    if (display == Display::Monochrome) {
        std::uint8_t colours = attribute & 0x77;
        style.blank = colours == 0x00;
        style.inverse = colours == 0x70;
        style.underline = (attribute & 0x07) == 0x01;
        style.bold = (attribute & 0x08) != 0 && !style.blank;
        style.blink = (attribute & 0x80) != 0 && !style.blank;
        return style;
    }
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    if (options_.blink == BlinkStyle::BrightBackground) {
        background = attribute >> 4;
    } else {
        style.blink = (attribute & 0x80) != 0;
    }
    style.foreground = static_cast<std::int8_t>(foreground);
    style.background = static_cast<std::int8_t>(background);
    return style;
}

void ScreenRenderer::set_style(Style const& style, std::string& frame) {
    if (style_known_ && style == style_) return;
    Style from = style_known_ ? style_ : Style{};
    std::string codes;
    auto add = [&codes](int code) {
        if (!codes.empty()) codes += ';';
        append_number(codes, code);
    };
    if (!style_known_) add(0);
    if (style.foreground != from.foreground || !style_known_) {
        if (style.foreground < 0) {
            if (style_known_) add(39);
        } else {
            int ansi = kCgaToAnsi[static_cast<std::size_t>(style.foreground & 7)];
            add(style.foreground >= 8 ? 90 + ansi : 30 + ansi);
        }
    }
    if (style.background != from.background || !style_known_) {
        if (style.background < 0) {
            if (style_known_) add(49);
        } else {
            int ansi = kCgaToAnsi[static_cast<std::size_t>(style.background & 7)];
            add(style.background >= 8 ? 100 + ansi : 40 + ansi);
        }
    }
    if (style.bold != from.bold) add(style.bold ? 1 : 22);
    if (style.underline != from.underline) add(style.underline ? 4 : 24);
    if (style.inverse != from.inverse) add(style.inverse ? 7 : 27);
    if (style.blink != from.blink) add(style.blink ? 5 : 25);
    if (!codes.empty()) {
        frame += "\x1B[";
        frame += codes;
        frame += 'm';
    }
    style_ = style;
    style_known_ = true;
}

void ScreenRenderer::move_to(int row, int column, std::string& frame) {
    if (position_known_ && row == row_ && column == column_) return;
    if (position_known_ && row == row_ && column > column_) {
        frame += "\x1B[";
        if (column - column_ > 1) append_number(frame, column - column_);
        frame += 'C';
    } else {
        frame += "\x1B[";
        if (row > 0 || column > 0) {
            append_number(frame, row + 1);
            if (column > 0) {
                frame += ';';
                append_number(frame, column + 1);
            }
        }
        frame += 'H';
    }
    row_ = row;
    column_ = column;
    position_known_ = true;
}

void ScreenRenderer::put_cell(std::uint8_t character, std::uint8_t attribute, Display display, std::string& frame) {
    Style style = style_of(attribute, display);
    // A blank cell's style is only its blankness: spare the attribute change where nothing shows.
    if (style.blank) {
        Style plain;
        if (style_known_) {
            plain = style_;
            plain.underline = plain.inverse = plain.blink = plain.bold = false;
        }
        set_style(plain, frame);
        frame += ' ';
    } else {
        set_style(style, frame);
        if (options_.charset == Charset::Utf8) {
            frame += cp437_to_utf8(character);
        } else {
            frame += cp437_to_ascii(character);
        }
    }
    ++column_;
    // At the right margin the terminal's cursor stays on the last column (wrap is off), or wraps on
    // terminals that ignore that: either way, the next cell needs a move.
    if (column_ >= kColumns) position_known_ = false;
}

void ScreenRenderer::render(std::span<const std::uint8_t> cells, ScreenCursor cursor, Display display) {
    std::array<std::uint8_t, kScreenBytes> next{};
    for (std::size_t i = 0; i < kScreenBytes; i += 2) {
        next[i] = i < cells.size() ? cells[i] : ' ';
        next[i + 1] = i + 1 < cells.size() ? cells[i + 1] : 0x07;
    }
    if (display != shown_display_) shown_valid_ = false;

    std::string frame;
    if (clear_first_) {
        // Whatever a resize left outside the 80 x 25 cells goes too.
        frame += "\x1B[0m\x1B[2J";
        clear_first_ = false;
        style_known_ = false;
    }
    for (int row = 0; row < kRows; ++row) {
        // The row's dirty range: its first and last changed cell.
        int first = -1, last = -1;
        for (int column = 0; column < kColumns; ++column) {
            std::size_t at = static_cast<std::size_t>((row * kColumns + column) * 2);
            bool changed = !shown_valid_ || next[at] != shown_[at] || next[at + 1] != shown_[at + 1];
            if (changed) {
                if (first < 0) first = column;
                last = column;
            }
        }
        if (first < 0) continue;
        int column = first;
        while (column <= last) {
            std::size_t at = static_cast<std::size_t>((row * kColumns + column) * 2);
            bool changed = !shown_valid_ || next[at] != shown_[at] || next[at + 1] != shown_[at + 1];
            if (!changed) {
                // Skip a long run of unchanged cells with a move, write a short one again.
                int run_end = column;
                while (run_end <= last) {
                    std::size_t r = static_cast<std::size_t>((row * kColumns + run_end) * 2);
                    if (next[r] != shown_[r] || next[r + 1] != shown_[r + 1]) break;
                    ++run_end;
                }
                if (run_end - column >= kBridgeCells) {
                    column = run_end;
                    continue;
                }
            }
            move_to(row, column, frame);
            put_cell(next[at], next[at + 1], display, frame);
            ++column;
        }
    }

    // The cursor: shape, visibility, then its place.
    int cell_lines = display == Display::Monochrome ? kMonoCellLines : kColourCellLines;
    int start = cursor.start_line & 0x1F;
    int end = cursor.end_line & 0x1F;
    bool visible = (cursor.start_line & 0x20) == 0 && start <= end && cursor.row < kRows && cursor.column < kColumns;
    if (visible) {
        int shape = start >= cell_lines - 3 ? kCursorUnderline : kCursorBlock;
        if (shape != cursor_shape_) {
            frame += "\x1B[";
            append_number(frame, shape);
            frame += " q";
            cursor_shape_ = shape;
        }
        move_to(cursor.row, cursor.column, frame);
    }
    if (static_cast<int>(visible) != cursor_visible_) {
        frame += visible ? "\x1B[?25h" : "\x1B[?25l";
        cursor_visible_ = visible;
    }

    shown_ = next;
    shown_valid_ = true;
    shown_display_ = display;
    last_frame_bytes_ = frame.size();
    bytes_written_ += frame.size();
    if (!frame.empty()) {
        out_.write(frame);
        out_.flush();
    }
}

}  // namespace glyph::term
