// A small program on the virtual PC, shown in a real terminal through the front-end, for the tmux
// test: it draws a mask with a frame and a menu into video memory, moves the highlight bar with Up and
// Down, shows the DOS codes of every key and the shift state byte 0040:0017, and ends with Esc (exit
// code 0, a farewell line printed on the screen). "!" aborts the process (a fatal signal), and the
// process's id is written to the file named by the first argument so the test can signal it.
//
// It is wired as the host wires the editor: Terminal in screen mode, TerminalInput as the PC's user
// input, the console on the screen, TerminalScreen refreshed before every wait and at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/dos/dos_files.h"
#include "pc/term/terminal_screen.h"
#include "pc/virtual_pc.h"

namespace {

using glyph::pc::Pc;

void put(Pc& pc, int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
    for (char c : text) {
        auto offset = static_cast<std::uint16_t>((row * 80 + column++) * 2);
        pc.poke(glyph::pc::memory::kColourVideoSegment, offset, static_cast<std::uint8_t>(c));
        pc.poke(glyph::pc::memory::kColourVideoSegment, static_cast<std::uint16_t>(offset + 1), attribute);
    }
}

void bar(Pc& pc, int item, std::uint8_t attribute) {
    for (int k = 0; k < 40; ++k) {
        auto offset = static_cast<std::uint16_t>(((9 + item) * 80 + 16 + k) * 2 + 1);
        pc.poke(glyph::pc::memory::kColourVideoSegment, offset, attribute);
    }
}

int demo(Pc& pc, std::vector<std::string> const&) {
    put(pc, 0, 0, "\xC9" + std::string(78, '\xCD') + "\xBB");
    for (int row = 1; row < 24; ++row) {
        put(pc, row, 0, "\xBA");
        put(pc, row, 79, "\xBA");
    }
    put(pc, 24, 0, "\xC8" + std::string(78, '\xCD') + "\xBC");
    put(pc, 1, 2, "Glyph-Deck Terminal-Probe  \x84\x94\x81\xE1", 0x1E);
    char const* items[] = {"1  Erster Punkt", "2  Zweiter Punkt", "3  Dritter Punkt"};
    for (int k = 0; k < 3; ++k)
        put(pc, 9 + k, 16, std::string(items[k]) + std::string(40 - std::string(items[k]).size(), ' '));
    int item = 0;
    bar(pc, item, 0x70);
    pc.set_cursor_position(0, 22, 2);
    for (;;) {
        auto c = pc.dos_read_char();
        if (!c) return 3;
        char line[64];
        if (*c == 0) {
            auto scan = pc.dos_read_char();
            if (!scan) return 3;
            std::snprintf(line, sizeof line, "Taste: 00 %02X  Umschalt: %02X ", *scan,
                          pc.peek(glyph::pc::memory::kBiosDataSegment, glyph::pc::memory::kShiftFlags) & 0x0F);
            bar(pc, item, 0x07);
            if (*scan == 0x50) item = (item + 1) % 3;
            if (*scan == 0x48) item = (item + 2) % 3;
            bar(pc, item, 0x70);
        } else {
            if (*c == 0x1B) break;
            if (*c == '!') std::abort();
            std::snprintf(line, sizeof line, "Taste: %02X     Umschalt: %02X ", *c,
                          pc.peek(glyph::pc::memory::kBiosDataSegment, glyph::pc::memory::kShiftFlags) & 0x0F);
        }
        put(pc, 20, 2, line);
    }
    pc.set_cursor_position(0, 22, 2);
    pc.print("Auf Wiedersehen!");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) std::ofstream(argv[1]) << ::getpid() << "\n";
    std::string error;
    auto terminal = glyph::term::Terminal::open({.screen = true}, error);
    if (!terminal) {
        std::fprintf(stderr, "term_demo: %s\n", error.c_str());
        return 2;
    }
    glyph::pc::DosFiles files;
    glyph::pc::VirtualPc pc({}, files, terminal->input(), terminal->output());
    pc.set_console_on_screen(true);
    glyph::term::TerminalScreen screen(pc, *terminal, glyph::term::Display::Colour);
    pc.set_before_wait([&screen] { screen.refresh(); });
    pc.set_while_working([&screen] { screen.refresh(); });
    terminal->set_on_resize([&screen] { screen.refresh(); });
    int code = glyph::pc::run_program(demo, pc, {});
    screen.finish();
    return code;
}
