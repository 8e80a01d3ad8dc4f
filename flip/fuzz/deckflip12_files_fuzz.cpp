// DECKFLIP12 run whole on a virtual PC, on random PTEST.STR, PTEST.LCD and PTEST.CHR in a temporary
// directory. The first two bytes cut the input into the three files; a missing file is one of the
// cases too (a length byte of 255).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "flip/deckflip12.h"
#include "host/test_kit.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2) return 0;
    std::string_view rest(reinterpret_cast<char const*>(data + 2), size - 2);
    std::size_t first = std::min<std::size_t>(data[0], rest.size());
    std::size_t second = std::min<std::size_t>(data[1], rest.size() - first);
    // A fresh directory for each input: a file left out is missing, not left from the input before.
    glyph::host::TestMachine machine(glyph::host::machine_config(glyph::host::Path::At, 'k', false));
    if (data[0] != 255) machine.write_file("PTEST.STR", rest.substr(0, first));
    if (data[1] != 255) machine.write_file("PTEST.LCD", rest.substr(first, second));
    machine.write_file("PTEST.CHR", rest.substr(first + second));
    int code = machine.run(glyph::flip::deckflip12, {"test"});
    if (code != 0 && code != 1) std::abort();
    return 0;
}
