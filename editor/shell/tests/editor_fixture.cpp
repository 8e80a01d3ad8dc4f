// The editor's test bench.
#include "editor/shell/tests/editor_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "editor/workbench/workbenches.h"
#include "pc/dos/dos_files.h"

namespace glyph::editor::testing {

namespace {

// clang-format off
constexpr char const* kHigh[128] = {
    "Ç","ü","é","â","ä","à","å","ç","ê","ë","è","ï","î","ì","Ä","Å",
    "É","æ","Æ","ô","ö","ò","û","ù","ÿ","Ö","Ü","¢","£","¥","₧","ƒ",
    "á","í","ó","ú","ñ","Ñ","ª","º","¿","⌐","¬","½","¼","¡","«","»",
    "░","▒","▓","│","┤","╡","╢","╖","╕","╣","║","╗","╝","╜","╛","┐",
    "└","┴","┬","├","─","┼","╞","╟","╚","╔","╩","╦","╠","═","╬","╧",
    "╨","╤","╥","╙","╘","╒","╓","╫","╪","┘","┌","█","▄","▌","▐","▀",
    "α","ß","Γ","π","Σ","σ","µ","τ","Φ","Θ","Ω","δ","∞","φ","ε","∩",
    "≡","±","≥","≤","⌠","⌡","÷","≈","°","∙","·","√","ⁿ","²","■"," ",
};
// clang-format on

}  // namespace

std::string cp437_to_utf8(std::uint8_t c) {
    if (c >= 0x80) return kHigh[c - 0x80];
    if (c < 0x20 || c == 0x7F) return "?";
    return std::string(1, static_cast<char>(c));
}

std::uint8_t screen_char(pc::VirtualPc& pc, int column, int row) {
    return pc.video_memory()[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2)];
}

std::uint8_t screen_attr(pc::VirtualPc& pc, int column, int row) {
    return pc.video_memory()[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
}

std::string screen_text(pc::VirtualPc& pc, int x1, int x2, int row) {
    std::string text;
    for (int x = x1; x <= x2; ++x) text += cp437_to_utf8(screen_char(pc, x, row));
    return text;
}

std::string screen_row(pc::VirtualPc& pc, int row) { return screen_text(pc, 1, 80, row); }

std::string screen_dump(pc::VirtualPc& pc) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += screen_row(pc, row) + "\n";
    return all;
}

std::string readable(std::string_view text) {
    auto const end = text.find_last_not_of(' ');
    std::string shown;
    for (char c : text.substr(0, end == std::string_view::npos ? 0 : end + 1))
        shown += cp437_to_utf8(static_cast<std::uint8_t>(c));
    return shown;
}

std::string read_binary(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path data_dir() { return std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data"; }

BenchConfig without_keyboard() {
    BenchConfig c;
    c.keyboard = false;
    return c;
}

BenchConfig without_data_files() {
    BenchConfig c;
    c.data_files = false;
    return c;
}

BenchConfig with_machine(pc::MachineConfig machine) {
    BenchConfig c;
    c.machine = machine;
    return c;
}

struct Bench::Impl {
    explicit Impl(BenchConfig const& c)
        : machine(host::TestMachineConfig{c.machine, c.model, c.version, c.keyboard}), keyboard(c.keyboard) {}
    pc::VirtualPc& pc() { return machine.pc(); }
    pc::ScriptedInput& input() { return machine.input(); }
    std::string output() const { return machine.output(); }
    std::filesystem::path const& dir() const { return machine.dir(); }
    std::vector<std::vector<std::uint8_t>> trace() const { return machine.trace(); }
    host::TestMachine machine;
    bool keyboard;
    std::unique_ptr<Editor> editor;
    Time next_key{20 * kSecond};
    Time take_time() {
        Time const at = next_key;
        next_key = next_key + kSecond / 2;
        return at;
    }
};

Bench::Bench(BenchConfig config) : impl_(std::make_unique<Impl>(config)) {
    if (config.data_files) {
        for (auto const& entry : std::filesystem::directory_iterator(data_dir())) {
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), impl_->dir() / entry.path().filename());
        }
    }
    impl_->pc().set_console_on_screen(true);
    impl_->pc().set_stdin_is_console(true);
}

Bench::~Bench() = default;

pc::VirtualPc& Bench::pc() { return impl_->pc(); }
pc::ScriptedInput& Bench::input() { return impl_->input(); }
std::string Bench::output() const { return impl_->output(); }
std::filesystem::path const& Bench::dir() const { return impl_->dir(); }
std::vector<std::vector<std::uint8_t>> Bench::trace() const { return impl_->trace(); }
bool Bench::has_keyboard() const { return impl_->keyboard; }
device::GlyphDeck& Bench::keyboard() { return impl_->machine.keyboard(); }

void Bench::write_file(std::string const& name, std::string const& bytes) {
    std::ofstream out(impl_->dir() / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int Bench::run(std::vector<std::string> const& args) { return pc::run_program(deckedit, impl_->pc(), args); }

Editor& Bench::editor() {
    if (!impl_->editor) {
        impl_->editor = std::make_unique<Editor>(impl_->pc());
        Editor& e = *impl_->editor;
        e.state.display_type = 2;
        e.state.video_segment = pc::memory::kColourVideoSegment;
        e.link.machine_class = link::MachineClass::At;
        e.state.layout_number = 1;
        e.state.layout_code = "us";
        if (std::filesystem::exists(impl_->dir() / "deckedit.par")) read_parameters(e);
    }
    return *impl_->editor;
}

void Bench::keys(std::string const& text) {
    for (char c : text) impl_->input().push_key(pc::us_keystroke_for(static_cast<unsigned char>(c)), impl_->take_time());
}
void Bench::extended(std::uint8_t scan) { impl_->input().push_extended(scan, impl_->take_time()); }
void Bench::keystroke(std::uint16_t word) { impl_->input().push_key(word, impl_->take_time()); }
void Bench::ctrl_break() { impl_->input().push_break(impl_->take_time()); }
void Bench::modifiers(std::uint8_t shift_flags) { impl_->input().push_modifiers(shift_flags, impl_->take_time()); }
void Bench::pause(Nanoseconds time) { impl_->next_key = impl_->next_key + time; }
void Bench::end() { impl_->input().push_end(impl_->take_time()); }

void Bench::quit_saving_as(std::string const& name) {
    keys("e");
    keys("p");
    keys("n\r");  // no transfer
    keys("\r");   // save: yes
    keys(name + "\r");
    pause(10 * kSecond);
    end();
}

std::string picto_record(int level, int key, int type, std::string const& data) {
    return std::to_string(level) + " " + std::to_string(key) + " " + std::to_string(type) + " " + data;
}

Editor& Bench::prepared_for_files(int board_type) {
    Editor& e = editor();
    e.state.board_type = board_type;
    e.state.identification_letter = 'a';
    e.state.drive_letter = std::string(1, static_cast<char>('A' + pc().current_drive()));
    e.state.directory = pc().current_directory(0).value_or("");
    e.screen.mask_number = 1;
    return e;
}

}  // namespace glyph::editor::testing
