// Fuzzes DECKFONT's character set file: the whole program loading it on an XT-class machine, the
// identification and the acknowledgement answered by keys typed along the way.
#include <cstddef>
#include <cstdint>

#include "font/font.h"
#include "host/test_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glyph;
    // The XT path at 8 MHz with nothing on the cable: the fuzzers drive parsers, not the link.
    host::TestMachine machine(host::machine_config(host::Path::Xt, 'k', false));
    machine.pc().set_stdin_is_console(false);
    machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\n");
    machine.write_file("PSET.CHR", std::string_view(reinterpret_cast<const char*>(data), size));
    machine.input().push_text("a", machine.pc().now() + kMillisecond);
    int code = pc::run_program(font::deckfont, machine.pc(), {"0", "set"});
    if (code != 0 && code != 1) __builtin_trap();
    return 0;
}
