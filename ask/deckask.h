// DECKASK: asks a yes/no question in a batch file and returns the answer as its exit code.
//
//     deckask "Weiter?" jn     shows "Weiter? ", waits for j or n (either case), echoes it upper-cased;
//                              exit code 1 for the first letter (yes), 0 for the second (no).
#pragma once

#include <string>
#include <vector>

#include "pc/pc.h"

namespace glyph::ask {

// What the command line asks: the question as shown (ending in a blank) and the answer letters,
// upper-cased, the letter for yes first. `usage` when there is nothing to ask.
struct Question {
    bool usage = false;
    std::string text;
    std::string letters;  // one or two letters
};

// The question a command line asks (arguments without the program name).
Question question_from_arguments(std::vector<std::string> const& args);

// The program: reads the keys through the BIOS keyboard service and writes to standard output.
int deckask(pc::Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::ask
