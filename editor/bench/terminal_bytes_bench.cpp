// Reports the bytes the terminal front-end writes for the editor's screen changes: the first picture
// of the main menu, one menu move, and a change of mask (main menu to the drive form and back).
//
// DECKEDIT runs in-process on the test machine with the emulated keyboard; before every wait for a
// key the screen is rendered as the host renders it, into a counting output.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/workbench/workbenches.h"
#include "host/test_machine.h"
#include "pc/user_io/user_io.h"
#include "pc/term/screen_renderer.h"

namespace {

class CountingOutput final : public glyph::pc::ConsoleOutput {
public:
    void write(std::string_view bytes) override { count += bytes.size(); }
    std::size_t count = 0;
};

}  // namespace

int main() {
    using namespace glyph;
    host::TestMachine machine;
    for (auto const& entry :
         std::filesystem::directory_iterator(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data")) {
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), machine.dir() / entry.path().filename());
    }
    machine.pc().set_console_on_screen(true);
    CountingOutput out;
    term::ScreenRenderer renderer(out);
    std::vector<std::size_t> frames;
    machine.pc().set_before_wait([&] {
        auto const c = machine.pc().cursor();
        renderer.render(machine.pc().video_memory(), {c.row, c.column, c.start_line, c.end_line},
                        term::Display::Colour);
        frames.push_back(renderer.last_frame_bytes());
    });
    // Keys well after the start-up, which drains waiting keystrokes.
    Time at{20 * kSecond};
    auto next = [&] { return at = at + kSecond; };
    machine.input().push_extended(0x50, next());  // Down: one menu move
    machine.input().push_text("v", next());       // the drive form: a change of mask
    machine.input().push_key(0x011B, next());     // ESC on the drive line ends the form
    machine.input().push_end(next());
    machine.run(editor::deckedit, {});

    char const* names[] = {"main menu, first picture", "one menu move", "change of mask: drive form",
                           "change of mask: back to the main menu"};
    std::printf("deckedit terminal bytes per screen change\n");
    for (std::size_t i = 0; i < frames.size() && i < 4; ++i) std::printf("  %-40s %6zu bytes\n", names[i], frames[i]);
    std::printf("  total written                            %6zu bytes\n", renderer.bytes_written());
    return 0;
}
