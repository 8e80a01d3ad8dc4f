// The PC's text screen shown in the user's terminal.
//
// Ties the pieces together for the host: the PC's video memory and hardware cursor (a
// pc::ScreenSource, which the virtual PC is), drawn by a ScreenRenderer into an open Terminal. The host
// calls refresh() whenever the program is about to wait (the virtual PC's before-wait hook: a key is
// awaited, so the screen must be up to date) and once more before the terminal is restored, so the
// last picture is complete; between waits nothing is drawn, which keeps a program that writes the
// screen cell by cell from flooding the terminal.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "pc/term/screen_renderer.h"
#include "pc/term/terminal.h"
#include "pc/screen_source.h"

namespace glyph::term {

class TerminalScreen {
public:
    // `display`: colour for video modes 0-3, monochrome for mode 7 (the mode the host set the PC up
    // with; the programs do not change it).
    TerminalScreen(pc::ScreenSource const& pc, Terminal& terminal, Display display,
                   RendererOptions options = {.charset = charset_from_environment()});

    // Draws what changed on the PC's screen since the last refresh (nothing, cheaply, when nothing
    // did); all of it after the terminal changed its size. While the terminal is smaller than 80 x 25
    // it shows a message asking for a larger window instead, until it is large enough again.
    void refresh();

    // The end of the run: draws the last picture, gives the terminal back, and writes that picture's
    // text onto the terminal's normal screen, as a DOS program's last screen stays on the display,
    // so that a message the program left on its screen is still there to read.
    void finish();

    ScreenRenderer& renderer() { return renderer_; }

private:
    pc::ScreenSource const& pc_;
    Terminal& terminal_;
    Display display_;
    Charset options_charset_;
    ScreenRenderer renderer_;
    // What the last refresh drew, to tell at once that nothing changed.
    std::vector<std::uint8_t> drawn_;
    pc::ScreenCursor drawn_cursor_{};
    bool too_small_ = false;
};

// The screen as plain text for the terminal's normal screen: each row without its trailing blanks,
// rows ended by "\n", blank rows at the top and the bottom left out, cells that show nothing (the
// monochrome adapter's 00 and 88) as blanks.
std::string screen_text(std::span<const std::uint8_t> cells, Display display, Charset charset);

// The display kind of a BIOS video mode: 7 is monochrome, every other text mode colour.
constexpr Display display_for_video_mode(std::uint8_t mode) {
    return mode == 7 ? Display::Monochrome : Display::Colour;
}

}  // namespace glyph::term
