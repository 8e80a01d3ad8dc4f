// deckpoke: the command sender as a process.
#include "host/host_main.h"
#include "poke/poke.h"

int main(int argc, char** argv) { return glyph::host::run(argc, argv, glyph::poke::deckpoke, {}); }
