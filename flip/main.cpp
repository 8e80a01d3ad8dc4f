// deckflip12: the program as a process.
#include "flip/deckflip12.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return glyph::host::run(argc, argv, glyph::flip::deckflip12, {.keyboard = glyph::host::KeyboardUse::None});
}
