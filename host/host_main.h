// What every program's main() shares: it builds the host PC from the settings, attaches the emulated
// keyboard from its state file, runs the program, saves the keyboard's memory and returns the exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace glyph::host {

enum class KeyboardUse : std::uint8_t {
    Attached,  // the program talks to the keyboard: load its state file, save it afterwards
    None,      // the program never sends to the keyboard (DECKASK, DECKFLIP12)
};

enum class ConsoleUse : std::uint8_t {
    Stream,  // messages to standard output; keys from the terminal in raw mode, or from a pipe
    Screen,  // the full-screen editor: video memory shown in the terminal, console output on the screen
};

struct Options {
    KeyboardUse keyboard = KeyboardUse::Attached;
    ConsoleUse console = ConsoleUse::Stream;
    // Screen programs: whether the command line is one the program accepts. When it is not, the program
    // runs without taking the terminal over (no raw mode, no queries to the terminal), so its usage
    // message comes at once and also where standard input is no terminal; the screen it leaves is
    // printed as text, as at every end of a screen program. Null: every command line is tried.
    bool (*arguments_fit)(std::vector<std::string> const& args) = nullptr;
    // When a signal ends the program: a note for standard error about the files it leaves behind in
    // `folder` (its current DOS directory) and how to go on with them; null or "" for none.
    std::string (*left_behind)(std::filesystem::path const& folder) = nullptr;
};

// Runs `program` as the process's program: a bad setting prints a message naming it and returns 2.
int run(int argc, char** argv, pc::Program program, Options options);

}  // namespace glyph::host
