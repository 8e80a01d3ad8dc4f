// A fresh machine for tests: a virtual PC with scripted user input, captured output, its own temporary
// working directory (the current directory of drive C:) and a fresh emulated Glyph-Deck on its cable.
// Programs run in-process against it; the link trace and the keyboard's own log show what crossed the
// cable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"
#include "pc/virtual_pc.h"

namespace glyph::device {
class GlyphDeck;
}
namespace glyph::pc {
class DosFiles;
class ScriptedInput;
}

namespace glyph::host {

struct TestMachineConfig {
    pc::MachineConfig machine;  // model byte, interface, clock, the PC's national layout
    char model = 'a';           // model letter of the new keyboard (board type 1)
    std::string version;        // its version text (empty: the keyboard's default)
    bool keyboard_attached = true;
};

class TestMachine {
public:
    explicit TestMachine(TestMachineConfig config = {});
    ~TestMachine();

    pc::VirtualPc& pc();
    device::GlyphDeck& keyboard();
    pc::ScriptedInput& input();
    // The machine's DOS files (a test's full disk: DosFiles::set_space_limit).
    pc::DosFiles& files();
    // Everything the program wrote to standard output so far.
    std::string output() const;
    // Every send_sequence call so far, its bytes.
    std::vector<std::vector<std::uint8_t>> const& trace() const;
    // The trace from call `from` on, one line of hexadecimal bytes ("1B 43 01") a call.
    std::vector<std::string> trace_lines(std::size_t from = 0) const;
    // The working directory (current directory of C:), removed with the machine.
    std::filesystem::path const& dir() const;
    void write_file(std::string_view name, std::string_view bytes);
    std::string read_file(std::string_view name) const;

    int run(pc::Program program, std::vector<std::string> const& args);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace glyph::host
