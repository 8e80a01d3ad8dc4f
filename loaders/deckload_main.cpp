// The deckload executable: the shared host entry runs DECKLOAD against the host PC and its keyboard.
#include "host/host_main.h"
#include "loaders/programs.h"

int main(int argc, char** argv) { return glyph::host::run(argc, argv, glyph::loaders::deckload, {}); }
