// Fuzzes the configuration file reader in its three variants with arbitrary deckedit.def contents.
#include <cstddef>
#include <cstdint>

#include "host/test_kit.h"
#include "link/link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glyph;
    // The XT path at 8 MHz with nothing on the cable: the fuzzers drive parsers, not the link.
    host::TestMachine machine(host::machine_config(host::Path::Xt, 'k', false));
    machine.pc().set_stdin_is_console(false);
    machine.write_file("deckedit.def", std::string_view(reinterpret_cast<const char*>(data), size));
    for (link::Client client : {link::Client::Deckpoke, link::Client::Deckload, link::Client::Deckedit}) {
        link::Link link{.pc = machine.pc(), .client = client};
        link::MachineConfigResult result = link::read_machine_config_file(link);
        auto const machine_class = static_cast<int>(link.machine_class);
        if (machine_class < 0 || machine_class > 3 || link.speed_class < 0 || link.speed_class > 4) {
            __builtin_trap();
        }
        if (result.status == link::ConfigStatus::FormatError && result.line_number < 1) __builtin_trap();
    }
    return 0;
}
