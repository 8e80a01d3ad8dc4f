// The test kit: a fresh virtual PC with a fresh emulated Glyph-Deck, in its own temporary directory.
#include "host/test_machine.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "device/glyph_deck.h"
#include "device/memory.h"
#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"

namespace glyph::host {

namespace {

std::filesystem::path make_temp_dir() {
    auto base = std::filesystem::temp_directory_path() / "glyphdeck-test-XXXXXX";
    std::string pattern = base.string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    return pattern;
}

}  // namespace

struct TestMachine::Impl {
    explicit Impl(TestMachineConfig const& config)
        : dir(make_temp_dir()),
          files(pc::DosFiles::Config{.drives = {}, .working_directory = dir}),
          pc(config.machine, files, input, output),
          keyboard(device::new_keyboard(config.model, config.version)) {
        pc.set_trace([this](std::span<const std::uint8_t> bytes) {
            trace.emplace_back(bytes.begin(), bytes.end());
        });
        if (config.keyboard_attached) pc.attach_keyboard(&keyboard);
    }
    ~Impl() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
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
std::string TestMachine::output() const { return impl_->output.text(); }
std::vector<std::vector<std::uint8_t>> const& TestMachine::trace() const { return impl_->trace; }
std::filesystem::path const& TestMachine::dir() const { return impl_->dir; }

void TestMachine::write_file(std::string_view name, std::string_view bytes) {
    auto path = impl_->dir / std::filesystem::path(std::string(name));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestMachine::read_file(std::string_view name) const {
    std::ifstream in(impl_->dir / std::filesystem::path(std::string(name)), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int TestMachine::run(pc::Program program, std::vector<std::string> const& args) {
    return pc::run_program(program, impl_->pc, args);
}

}  // namespace glyph::host
