// Writes the full keyboard's files into a directory: PFULL.STR and PFULL.LCD for board type 1 (model
// a, for DECKLOAD) and PMIME.STR, PMIME.LCD for board type 4 (model k, for DECKMIME).
//   make_full_keyboard DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/full_keyboard.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_full_keyboard DIR\n";
        return 2;
    }
    std::filesystem::path dir = argv[1];
    auto write = [&dir](char const* name, std::string const& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
        if (!out) {
            std::cerr << "make_full_keyboard: cannot write " << (dir / name).string() << "\n";
            return false;
        }
        return true;
    };
    using namespace glyph::bench;
    bool ok = write("PFULL.STR", full_string_file(1)) && write("PFULL.LCD", full_picto_file('a', 1)) &&
              write("PMIME.STR", full_string_file(4)) && write("PMIME.LCD", full_picto_file('k', 4));
    return ok ? 0 : 1;
}
