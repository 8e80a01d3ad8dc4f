// deckemu watch: the keyboard live in a terminal.
//
// The view reads the state file whenever it changes (programs replace it atomically by a rename, so a
// reader never sees a torn file and never needs a lock) and its log beside it, and draws: the keys in
// their places with their legends, keys that store a pictogram or a string on the level shown marked,
// the selected key's display large (half blocks) with what it types under the PC layout and its key
// bytes, the displays of the level shown in braille, and the last commands the keyboard received.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/memory.h"
#include "pc/keyb/keyboard_driver.h"

namespace glyph::device {

struct WatchView {
    int level = 0;             // the level shown
    bool follow_level = true;  // the level shown follows the keyboard's own level
    int key = 104;             // the selected key
    pc::Country country = pc::Country::Us;
    bool utf8 = true;
    bool colour = true;
    std::string source;  // the state file's name, for the title
    std::string status;  // a line about the file: "no keyboard yet", "damaged: ..."
};

// The screen for a terminal of cols x rows: one string per row (with colour escapes when view.colour),
// each at most `cols` cells wide. `log_lines` are the log's last lines (the newest last).
std::vector<std::string> watch_screen(Memory const& memory, WatchView const& view, int cols, int rows,
                                      std::vector<std::string> const& log_lines);

// The key picked from `key` by an arrow: dx/dy -1 or +1, to the nearest key in that direction on the
// picture of `model`'s keyboard; `key` itself when there is none.
int neighbour_key(char model, int key, int dx, int dy);

// The program: runs until q (or Ctrl-C) with `view` as the start; 0 on a normal end, 1 when standard
// input and output are not a terminal.
int watch_keyboard(std::filesystem::path const& state, WatchView view);

}  // namespace glyph::device
