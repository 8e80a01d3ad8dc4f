// The editor's test bench.
#include "editor/shell/tests/editor_fixture.h"

#include "editor/workbench/workbenches.h"

namespace glyph::editor::testing {

// Builds the virtual machine on which the editor's tests run, together with a scripted user and
// one editor object. Constructing a Bench fills its working directory; the key methods then queue
// timed input, and run() or run_routine() plays it against the program or a single routine. The
// key methods share one clock in Impl, so the order of the calls is the order in which the keys
// arrive.
std::filesystem::path data_dir() { return std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data"; }

BenchConfig without_keyboard() {
    BenchConfig c;
    c.keyboard_attached = false;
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
    bool keyboard;
    std::unique_ptr<Editor> editor;
    Time next_key{20 * kSecond};
    // Hands out the time of this event and moves the clock on: the first key falls at 20 s, the
    // second at 20.5 s, the third at 21 s.
    Time take_time() {
        Time const at = next_key;
        next_key = next_key + kSecond / 2;
        return at;
    }
};

Bench::Bench(BenchConfig config)
    : host::TestMachine(config), impl_(std::make_unique<Impl>(Impl{config.keyboard_attached, {}})) {
    if (config.data_files) {
        for (auto const& entry : std::filesystem::directory_iterator(data_dir())) {
            // Only files directly in data/ are copied; a test that wants one from a subdirectory
            // such as en/ copies it itself.
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir() / entry.path().filename());
        }
    }
    pc().set_console_on_screen(true);
    pc().set_stdin_is_console(true);
}

Bench::~Bench() = default;

bool Bench::has_keyboard() const { return impl_->keyboard; }

int Bench::run(std::vector<std::string> const& args) { return host::TestMachine::run(deckedit, args); }

int Bench::run_routine(int (*routine)(Editor&)) { return run_routine(routine, editor()); }

int Bench::run_routine(int (*routine)(Editor&), Editor& e) {
    // A program is a plain function: the routine and its editor reach it through these.
    static int (*current_routine)(Editor&) = nullptr;
    static Editor* current_editor = nullptr;
    // Assigned on every call, because a static's initialiser runs only once and later calls bring
    // other routines.
    current_routine = routine;
    current_editor = &e;
    return pc::run_program([](pc::Pc&, std::vector<std::string> const&) { return current_routine(*current_editor); },
                           pc(), {});
}

Editor& Bench::editor() {
    // Created on the first call and then kept, so changes a test makes to the state last for the
    // life of the bench.
    if (!impl_->editor) {
        impl_->editor = std::make_unique<Editor>(pc());
        Editor& e = *impl_->editor;
        e.state.display_type = 2;
        e.state.video_segment = pc::memory::kColourVideoSegment;
        e.link.machine_class = link::MachineClass::At;
        e.state.layout_number = 1;
        e.state.layout_code = "us";
        // Read only at creation: a test with its own deckedit.par must write it before its first
        // call of editor().
        if (std::filesystem::exists(dir() / "deckedit.par")) read_parameters(e);
    }
    return *impl_->editor;
}

void Bench::keys(std::string const& text) {
    for (char c : text) input().push_key(pc::us_keystroke_for(static_cast<unsigned char>(c)), impl_->take_time());
}
void Bench::extended(std::uint8_t scan) { input().push_extended(scan, impl_->take_time()); }
void Bench::keystroke(std::uint16_t word) { input().push_key(word, impl_->take_time()); }
void Bench::ctrl_break() { input().push_break(impl_->take_time()); }
void Bench::modifiers(std::uint8_t shift_flags) { input().push_modifiers(shift_flags, impl_->take_time()); }
// Queues nothing itself: after one key at 20 s, a pause of 10 s puts the next at 30.5 s.
void Bench::pause(Nanoseconds time) { impl_->next_key = impl_->next_key + time; }
void Bench::end() { input().push_end(impl_->take_time()); }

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
    // No line end is added: level 1, key 30, type 2 and data "x" give "1 30 2 x".
    return std::to_string(level) + " " + std::to_string(key) + " " + std::to_string(type) + " " + data;
}

Editor& Bench::prepared_for_files(int board_type) {
    Editor& e = editor();
    e.state.board_type = board_type;
    e.state.identification_letter = 'a';
    // Drive numbers count from zero, so 0 gives "A" and 2 gives "C".
    e.state.drive_letter = std::string(1, static_cast<char>('A' + pc().current_drive()));
    e.state.directory = pc().current_directory(0).value_or("");
    e.screen.mask_number = 1;
    return e;
}

}  // namespace glyph::editor::testing
