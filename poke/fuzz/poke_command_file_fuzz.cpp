// Fuzzes DECKPOKE's command file: the whole program in file mode on an XT-class machine, the
// identification answered by a key typed just after the query.
#include <cstddef>
#include <cstdint>

#include "host/test_kit.h"
#include "poke/poke.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glyph;
    // The XT path at 8 MHz with nothing on the cable: the fuzzers drive parsers, not the link.
    host::TestMachine machine(host::machine_config(host::Path::Xt, 'k', false));
    machine.pc().set_stdin_is_console(false);
    machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\n");
    machine.write_file("cmds.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    machine.input().push_text("k", machine.pc().now() + kMillisecond);
    int code = pc::run_program(poke::deckpoke, machine.pc(), {"cmds.txt"});
    if (code != 0 && code != 1) __builtin_trap();
    return 0;
}
