// deckfont: the character-set loader as a process.
#include "font/font.h"
#include "host/host_main.h"

int main(int argc, char** argv) { return glyph::host::run(argc, argv, glyph::font::deckfont, {}); }
