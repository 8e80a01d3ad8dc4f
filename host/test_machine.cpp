// The test kit: a fresh virtual PC with a fresh emulated Glyph-Deck, in its own temporary directory.
#include "host/test_machine.h"

#include "device/glyph_deck.h"
#include "device/memory.h"
#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/testing/hex.h"
#include "pc/testing/temp_dir.h"

namespace glyph::host {

struct TestMachine::Impl {
    explicit Impl(TestMachineConfig const& config)
        : files(pc::DosFiles::Config{.drives = {}, .working_directory = dir.path()}),
          pc(config.machine, files, input, output),
          keyboard(device::new_keyboard(config.model, config.version)) {
        pc.set_trace([this](std::span<const std::uint8_t> bytes) { trace.emplace_back(bytes.begin(), bytes.end()); });
        if (config.keyboard_attached) pc.attach_keyboard(&keyboard);
    }

    testkit::TempDir dir;
    pc::DosFiles files;
    pc::ScriptedInput input;
    pc::CapturedOutput output;
    pc::VirtualPc pc;
    device::GlyphDeck keyboard;
    std::vector<std::vector<std::uint8_t>> trace;
};

TestMachine::TestMachine(TestMachineConfig config) : impl_(std::make_unique<Impl>(config)) {}
TestMachine::~TestMachine() = default;

pc::VirtualPc& TestMachine::pc() { return impl_->pc; }
device::GlyphDeck& TestMachine::keyboard() { return impl_->keyboard; }
pc::ScriptedInput& TestMachine::input() { return impl_->input; }
pc::DosFiles& TestMachine::files() { return impl_->files; }
std::string TestMachine::output() const { return impl_->output.text(); }
std::vector<std::vector<std::uint8_t>> const& TestMachine::trace() const { return impl_->trace; }
std::vector<std::string> TestMachine::trace_lines(std::size_t from) const {
    return testkit::hex_lines(impl_->trace, from);
}
std::filesystem::path const& TestMachine::dir() const { return impl_->dir.path(); }

void TestMachine::write_file(std::string_view name, std::string_view bytes) { impl_->dir.write(name, bytes); }

std::string TestMachine::read_file(std::string_view name) const { return impl_->dir.read(name); }

int TestMachine::run(pc::Program program, std::vector<std::string> const& args) {
    return pc::run_program(program, impl_->pc, args);
}

}  // namespace glyph::host
