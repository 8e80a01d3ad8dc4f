// The virtual PC's text screen shown in the user's terminal.
#include "pc/term/terminal_screen.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "pc/term/cp437.h"

namespace glyph::term {

TerminalScreen::TerminalScreen(pc::ScreenSource const& pc, Terminal& terminal, Display display,
                               RendererOptions options)
    : pc_(pc),
      terminal_(terminal),
      display_(display),
      options_charset_(options.charset),
      renderer_(terminal.output(), options) {}

namespace {

// What a terminal shrunk below the screen's size shows: from its top left, each line cut to its width.
std::string shrunk_message(std::pair<int, int> size) {
    std::string const lines[] = {
        "The window is " + std::to_string(size.first) + " x " + std::to_string(size.second) + ";",
        "the screen needs " + std::to_string(kScreenColumns) + " x " + std::to_string(kScreenRows) + ".",
        "Enlarge the window (or the tmux pane):",
        "the program goes on where it was.",
    };
    std::string bytes = "\x1B[0m\x1B[H\x1B[2J";
    for (int row = 0; row < static_cast<int>(std::size(lines)) && row < size.second; ++row) {
        bytes += "\x1B[" + std::to_string(row + 1) + ";1H";
        bytes += lines[row].substr(0, static_cast<std::size_t>(std::max(size.first, 0)));
    }
    return bytes;
}

}  // namespace

void TerminalScreen::refresh() {
    bool const resized = terminal_.take_resized();
    if (resized) {
        auto const size = terminal_.size();
        too_small_ = size.first < kScreenColumns || size.second < kScreenRows;
        if (too_small_) {
            terminal_.output().write(shrunk_message(size));
            return;
        }
        renderer_.invalidate();
        drawn_.clear();
    }
    if (too_small_) return;
    auto cursor = pc_.cursor();
    auto const cells = pc_.video_memory();
    if (drawn_.size() == cells.size() && std::equal(cells.begin(), cells.end(), drawn_.begin()) &&
        cursor.row == drawn_cursor_.row && cursor.column == drawn_cursor_.column &&
        cursor.start_line == drawn_cursor_.start_line && cursor.end_line == drawn_cursor_.end_line)
        return;
    drawn_.assign(cells.begin(), cells.end());
    drawn_cursor_ = cursor;
    renderer_.render(
        pc_.video_memory(),
        {.row = cursor.row, .column = cursor.column, .start_line = cursor.start_line, .end_line = cursor.end_line},
        display_);
}

void TerminalScreen::finish() {
    refresh();
    terminal_.restore();
    std::string text = screen_text(pc_.video_memory(), display_, options_charset_);
    if (!text.empty()) {
        terminal_.output().write(text);
        terminal_.output().flush();
    }
}

std::string screen_text(std::span<const std::uint8_t> cells, Display display, Charset charset) {
    std::vector<std::string> rows;
    for (int row = 0; row < kRows; ++row) {
        std::string line;
        std::size_t kept = 0;
        for (int column = 0; column < kColumns; ++column) {
            auto at = static_cast<std::size_t>((row * kColumns + column) * 2);
            std::uint8_t character = at < cells.size() ? cells[at] : ' ';
            std::uint8_t attribute = at + 1 < cells.size() ? cells[at + 1] : 0x07;
            bool shown = character != ' ' && character != 0 && character != 0xFF &&
                         !(display == Display::Monochrome && (attribute & 0x77) == 0);
            if (!shown) {
                line += ' ';
                continue;
            }
            if (charset == Charset::Utf8) {
                line += cp437_to_utf8(character);
            } else {
                line += cp437_to_ascii(character);
            }
            kept = line.size();
        }
        line.resize(kept);
        rows.push_back(line);
    }
    std::size_t first = 0, last = rows.size();
    while (first < last && rows[first].empty()) ++first;
    while (last > first && rows[last - 1].empty()) --last;
    std::string text;
    for (std::size_t i = first; i < last; ++i) text += rows[i] + "\n";
    return text;
}

}  // namespace glyph::term
