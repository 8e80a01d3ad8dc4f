// The PC's text screen drawn in a terminal: 80 x 25 cells of character and attribute, the cursor's
// place, shape and visibility.
//
// The renderer keeps the copy of the screen it last sent and, for each row, the range of cells that
// differ from it; a frame writes only those ranges, with cursor moves between them and an attribute
// change only where the attribute changes (the display buffer design of a classic text-mode UI
// library). The bytes go to a ConsoleOutput in one write per frame, so tests capture them and a real
// terminal gets the frame whole.
//
// Colour text (modes 0-3): the low nibble of the attribute is the foreground, one of the 16 CGA
// colours (bit 3 the bright half, drawn with the terminal's bright colours 90-97), bits 4-6 the
// background; bit 7 blinks (SGR 5), or with BlinkStyle::BrightBackground gives the bright background
// colours instead, as the CGA does with blinking switched off.
// Monochrome text (mode 7): the MDA's rules: foreground 1 (attribute & 7 == 1) underlined, 70 inverse,
// 00, 08, 80, 88 blank, bit 3 intense (bold), bit 7 blinking; in the terminal's own colours.
// Cursor: off when bit 5 of its start line is set or the start line lies below the end line (as on
// the EGA and VGA); a block when it covers more than the lowest three scan lines of the cell, else an
// underline, both blinking like the PC's hardware cursor (DECSCUSR 1 and 3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "pc/user_io/user_io.h"

namespace glyph::term {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::size_t kScreenBytes = kColumns * kRows * 2;

enum class Display : std::uint8_t { Colour, Monochrome };
enum class BlinkStyle : std::uint8_t { Blink, BrightBackground };
enum class Charset : std::uint8_t { Utf8, Ascii };

struct RendererOptions {
    Charset charset = Charset::Utf8;
    BlinkStyle blink = BlinkStyle::Blink;
};

// The hardware cursor as the BIOS keeps it.
struct ScreenCursor {
    std::uint8_t row = 0, column = 0;
    std::uint8_t start_line = 6, end_line = 7;
};

// UTF-8 when the locale's character set (LC_ALL, LC_CTYPE, LANG, the first one set) says UTF-8,
// ASCII otherwise.
Charset charset_from_environment();

class ScreenRenderer {
public:
    explicit ScreenRenderer(pc::ConsoleOutput& out, RendererOptions options = {});

    // Sends what differs from the last frame: `cells` is the screen, 80 x 25 pairs of character and
    // attribute, row by row (shorter input counts as blank cells).
    void render(std::span<const std::uint8_t> cells, ScreenCursor cursor, Display display);
    // The terminal's picture is lost (resized, cleared by someone else): the next frame sends every
    // cell and the cursor anew.
    void invalidate();

    // Bytes written so far, and by the last frame: the measure of the renderer's economy.
    std::size_t bytes_written() const { return bytes_written_; }
    std::size_t last_frame_bytes() const { return last_frame_bytes_; }

private:
    // What a cell's attribute looks like in the terminal.
    struct Style {
        std::int8_t foreground = -1, background = -1;  // SGR colour codes' index, -1 the terminal's own
        bool bold = false, underline = false, inverse = false, blink = false, blank = false;
        friend bool operator==(Style const&, Style const&) = default;
    };
    Style style_of(std::uint8_t attribute, Display display) const;
    void set_style(Style const& style, std::string& frame);
    void move_to(int row, int column, std::string& frame);
    void put_cell(std::uint8_t character, std::uint8_t attribute, Display display, std::string& frame);

    pc::ConsoleOutput& out_;
    RendererOptions options_;
    std::array<std::uint8_t, kScreenBytes> shown_{};
    bool shown_valid_ = false;
    bool clear_first_ = false;  // invalidate(): clear what the terminal shows before the next frame
    Display shown_display_ = Display::Colour;
    // What the terminal is known to have: the style in effect, the cursor's place, shape, visibility.
    bool style_known_ = false;
    Style style_;
    bool position_known_ = false;
    int row_ = 0, column_ = 0;
    int cursor_shape_ = -1;    // DECSCUSR value sent, -1 none yet
    int cursor_visible_ = -1;  // 0 or 1 sent, -1 none yet
    std::size_t bytes_written_ = 0;
    std::size_t last_frame_bytes_ = 0;
};

}  // namespace glyph::term
