// deckask: the program as a process.
#include "ask/deckask.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return glyph::host::run(argc, argv, glyph::ask::deckask, {.keyboard = glyph::host::KeyboardUse::None});
}
