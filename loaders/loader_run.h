// What one run of a loader keeps from start to end: the PC, the link with the loader's own waits and
// acknowledgement, and the settings the command line and the keyboard's identification decide.
#pragma once

#include "link/link.h"
#include "loaders/layouts.h"
#include "pc/pc.h"

namespace glyph::loaders {

struct LoaderRun {
    LoaderRun(pc::Pc& pc_, Loader loader_)
        : pc(pc_),
          loader(loader_),
          link{pc_, loader_ == Loader::Deckmime ? link::Client::Deckmime : link::Client::Deckload} {}

    pc::Pc& pc;
    Loader loader;
    link::Link link;
    int layout = kDefaultLayout;  // the table strings are translated with, 1..8
    int board_type = 0;           // 0 (not recognised) .. 4, from the model code
    int auto_flag = 0;            // DECKLOAD: 1 by option, -1 when the model marks it, else 0
    int show_f_flag = 0;          // DECKLOAD: 1 by option
    bool format_error = false;    // set by a transfer that stopped at a faulty record
};

// What a file that cannot be opened does to the run.
enum class MissingFile : std::uint8_t {
    EndsProgram,  // the message, then exit code 1
    Reported,     // the message only; the caller goes on (DECKMIME's numbered sets)
};

}  // namespace glyph::loaders
