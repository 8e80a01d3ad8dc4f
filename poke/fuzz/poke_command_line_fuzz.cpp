// Fuzzes DECKPOKE's command line: the input split at NUL bytes into arguments, then the token forms
// and the whole program in argument mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/test_kit.h"
#include "poke/poke.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glyph;
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    for (std::string const& arg : args) {
        int form = poke::classify_token(arg);
        if (form < 0 || form > 3) __builtin_trap();
        if (form != 0) (void)poke::convert_token(arg, form);
    }
    // The XT path at 8 MHz with nothing on the cable: the fuzzers drive parsers, not the link.
    host::TestMachine machine(host::machine_config(host::Path::Xt, 'k', false));
    machine.pc().set_stdin_is_console(false);
    machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\n");
    machine.input().push_text("k", machine.pc().now() + kMillisecond);
    int code = pc::run_program(poke::deckpoke, machine.pc(), args);
    if (code != 0 && code != 1) __builtin_trap();
    return 0;
}
