// The front-end in a real terminal: a program on the virtual PC drawn in a tmux pane, driven with
// send-keys, read back with capture-pane; the terminal must be as it was after every way out.
#include "pc/term/terminal.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pc/testing/process.h"
#include "tests/pty.h"

namespace {

using glyph::term::Terminal;
using glyph::term::testing::Pty;

bool same_modes(termios const& a, termios const& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

TEST(Terminal, ScreenModeOnAndOffAgain) {
    Pty pty;
    termios before{};
    ::tcgetattr(pty.device, &before);
    std::string error;
    auto terminal = Terminal::open({.input_fd = pty.device,
                                    .output_fd = pty.device,
                                    .screen = true,
                                    .keyboard_protocol = false,
                                    .term = "xterm"},
                                   error);
    ASSERT_TRUE(terminal) << error;
    termios raw{};
    ::tcgetattr(pty.device, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_NE(raw.c_oflag & OPOST, 0u) << "output processing stays on";
    EXPECT_EQ(pty.received(), "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[H\x1B[2J");

    std::string again;
    EXPECT_FALSE(Terminal::open({.input_fd = pty.device, .output_fd = pty.device}, again));
    EXPECT_EQ(again, "the terminal is already in use");

    terminal.reset();
    EXPECT_EQ(pty.received(), "\x1B[0m\x1B[0 q\x1B[?7h\x1B[?25h\x1B[?1049l");
    termios after{};
    ::tcgetattr(pty.device, &after);
    EXPECT_TRUE(same_modes(before, after));
}

TEST(Terminal, RefusesWhatItCannotUse) {
    Pty small(79, 30);
    std::string error;
    EXPECT_FALSE(Terminal::open({.input_fd = small.device,
                                 .output_fd = small.device,
                                 .screen = true,
                                 .grow_timeout = std::chrono::milliseconds(50),
                                 .term = "xterm"},
                                error));
    EXPECT_EQ(error,
              "the terminal has 79 columns and 30 rows and did not grow when asked; the screen needs at least "
              "80 columns and 25 rows: enlarge the window (or the tmux pane) and start again");
    // It was asked to grow to 80 columns, keeping its 30 rows.
    EXPECT_EQ(small.received(), "\x1B[8;30;80t");

    // Terminals that cannot show a screen, by their terminfo entries.
    struct Case {
        char const* term;
        char const* refusal;
    };
    // clang-format off
    const Case kCases[] = {
        {"dumb", "TERM=dumb names a terminal without ANSI cursor addressing"},
        {"glyphdeck-no-such-terminal", "TERM=glyphdeck-no-such-terminal is not a terminal the terminfo database knows"},
        {"", "TERM is not set"},
    };
    // clang-format on
    Pty fits(80, 25);
    for (auto const& c : kCases) {
        EXPECT_FALSE(Terminal::open(
            {.input_fd = fits.device, .output_fd = fits.device, .screen = true, .term = c.term}, error));
        EXPECT_EQ(error.find(c.refusal), 0u) << c.term << ": " << error;
        EXPECT_NE(error.find("set TERM to name it"), std::string::npos) << error;
    }
    EXPECT_EQ(fits.received(50), "") << "a refused terminal is not written to";
    // Stream mode does not care about the size.
    auto stream =
        Terminal::open({.input_fd = small.device, .output_fd = small.device, .keyboard_protocol = false}, error);
    EXPECT_TRUE(stream);
    stream.reset();

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_FALSE(Terminal::open({.input_fd = pipe_fds[0], .output_fd = 1}, error));
    EXPECT_EQ(error, "the keyboard input is not a terminal");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

// DECKASK on a dumb terminal reads keys as anywhere, but no query is written to show up as text.
TEST(Terminal, ADumbTerminalIsNotQueried) {
    Pty pty;
    std::string error;
    auto terminal = Terminal::open({.input_fd = pty.device, .output_fd = pty.device, .term = "dumb"}, error);
    ASSERT_TRUE(terminal) << error;
    EXPECT_EQ(pty.received(100), "");
    EXPECT_FALSE(terminal->keyboard_protocol());
}

// A terminal under 80 x 25 that grows when asked (as xterm with allowWindowOps, or a GNOME terminal) is
// taken: the test plays the emulator and grows the window when the request comes.
TEST(Terminal, ASmallTerminalIsAskedToGrow) {
    Pty pty(80, 24);
    std::string seen;
    std::thread emulator([&] {
        seen = pty.received(60'000);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ::ioctl(pty.device, TIOCSWINSZ, &size);
    });
    std::string error;
    auto terminal = Terminal::open({.input_fd = pty.device,
                                    .output_fd = pty.device,
                                    .screen = true,
                                    .keyboard_protocol = false,
                                    .grow_timeout = std::chrono::milliseconds(60'000),
                                    .term = "xterm-256color"},
                                   error);
    emulator.join();
    EXPECT_EQ(seen, "\x1B[8;25;80t");
    ASSERT_TRUE(terminal) << error;
    EXPECT_EQ(terminal->size(), (std::pair<int, int>{80, 25}));
    EXPECT_EQ(terminal->colours(), 256);
}

namespace fs = std::filesystem;

using glyph::testkit::read_file;
using glyph::testkit::shell_output;

// One tmux server of its own with one pane running the demonstration program, then a shell line that
// records the exit code and the terminal's modes.
class DemoPane {
public:
    DemoPane(int columns, int rows)
        : pane_("glyphterm",
                std::string("LANG=C.UTF-8 ") + TERM_DEMO + " " + (dir_ / "pid").string() +
                    "; echo EXIT=$?; stty -a > " + (dir_ / "stty.part").string() + "; mv " +
                    (dir_ / "stty.part").string() + " " + (dir_ / "stty").string() + "; sleep 600",
                columns, rows) {}

    void send(std::string const& keys) { pane_.keys(keys); }
    void resize(int columns, int rows) { pane_.resize(columns, rows); }
    std::string capture(bool escapes = false) { return pane_.screen(escapes); }
    // The pane's text with wrapped lines joined again.
    std::string capture_joined() { return pane_.screen_joined(); }
    std::string display(std::string const& format) { return pane_.display(format); }
    // Waits until the pane shows `text` (false when it never does).
    bool wait_for(std::string const& text) { return pane_.shows(text); }
    std::string pid() { return read_file(dir_ / "pid"); }
    // The terminal's modes after the program ended, as stty printed them (the file appears whole, once
    // stty has finished; the bound only turns a hang into a failure).
    std::string modes() {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(dir_ / "stty") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = " " + read_file(dir_ / "stty") + " ";
        for (char& c : text)
            if (c == '\n' || c == ';') c = ' ';
        return text;
    }

private:
    glyph::testkit::TempDir dir_{"glyphterm"};
    glyph::testkit::TmuxPane pane_;
};

bool tmux_available() { return shell_output("command -v tmux").find("tmux") != std::string::npos; }

// The terminal is as a shell leaves it: line editing, echo, signals, CR to NL, output processing; the
// normal screen and a visible cursor.
void expect_restored(DemoPane& pane) {
    std::string modes = pane.modes();
    for (char const* mode : {" icanon ", " echo ", " isig ", " icrnl ", " ixon ", " opost "})
        EXPECT_NE(modes.find(mode), std::string::npos) << "terminal mode" << mode << "not restored";
    EXPECT_EQ(pane.display("#{alternate_on} #{cursor_flag}"), "0 1\n") << "alternate screen / cursor";
}

TEST(TerminalInTmux, KeysReachTheProgramAsDosCodesAndTheScreenFollows) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(100, 30);
    ASSERT_TRUE(pane.wait_for("Terminal-Probe")) << pane.capture();
    std::string screen = pane.capture();
    EXPECT_NE(screen.find("╔═════"), std::string::npos) << screen;
    EXPECT_NE(screen.find("äöüß"), std::string::npos) << screen;
    EXPECT_EQ(pane.display("#{alternate_on}"), "1\n");

    struct Case {
        char const* keys;
        char const* shown;
    };
    // clang-format off
    const Case kCases[] = {
        {"a", "Taste: 61     Umschalt: 00"},      {"Down", "Taste: 00 50  Umschalt: 00"},
        {"Up", "Taste: 00 48  Umschalt: 00"},     {"F1", "Taste: 00 3B"},
        {"F10", "Taste: 00 44"},                  {"S-F2", "Taste: 00 55  Umschalt: 02"},
        {"C-F3", "Taste: 00 60  Umschalt: 04"},   {"M-F4", "Taste: 00 6B  Umschalt: 08"},
        {"PPage", "Taste: 00 49"},                {"NPage", "Taste: 00 51"},
        {"IC", "Taste: 00 52"},                   {"DC", "Taste: 00 53"},
        {"Home", "Taste: 00 47"},                 {"End", "Taste: 00 4F"},
        {"Tab", "Taste: 09"},                     {"BTab", "Taste: 00 0F  Umschalt: 02"},
        {"BSpace", "Taste: 08"},                  {"Enter", "Taste: 0D"},
        {"-l ä", "Taste: 84"},                    {"C-a", "Taste: 01     Umschalt: 04"},
        {"M-x", "Taste: 00 2D  Umschalt: 08"},    {"Down", "Taste: 00 50"},
    };
    // clang-format on
    for (auto const& c : kCases) {
        pane.send(c.keys);
        EXPECT_TRUE(pane.wait_for(c.shown)) << "keys " << c.keys << "\n" << pane.capture();
    }
    // Two Downs and an Up: the bar is on the second item.
    std::string colours = pane.capture(true);
    EXPECT_NE(colours.find("\x1B[30m\x1B[47m2  Zweiter Punkt"), std::string::npos) << colours;

    pane.send("Escape");
    ASSERT_TRUE(pane.wait_for("EXIT=0")) << pane.capture();
    // The last screen, with the program's farewell, stays readable on the normal screen.
    EXPECT_NE(pane.capture().find("Auf Wiedersehen!"), std::string::npos) << pane.capture();
    expect_restored(pane);
}

// A resize is drawn at once, without waiting for a key; a window shrunk below 80 x 25 says so until it
// is large enough again, and then the screen is back.
TEST(TerminalInTmux, AResizeRedrawsAtOnce) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(100, 30);
    ASSERT_TRUE(pane.wait_for("Terminal-Probe")) << pane.capture();
    pane.resize(70, 20);
    EXPECT_TRUE(pane.wait_for("The window is 70 x 20;")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("the screen needs 80 x 25.")) << pane.capture();
    EXPECT_EQ(pane.capture().find("Terminal-Probe"), std::string::npos) << pane.capture();
    pane.resize(90, 28);
    EXPECT_TRUE(pane.wait_for("Terminal-Probe")) << pane.capture();
    EXPECT_EQ(pane.capture().find("The window is"), std::string::npos) << pane.capture();
    // The program goes on where it was.
    pane.send("a");
    EXPECT_TRUE(pane.wait_for("Taste: 61")) << pane.capture();
    pane.send("Escape");
    ASSERT_TRUE(pane.wait_for("EXIT=0")) << pane.capture();
}

TEST(TerminalInTmux, TooSmallATerminalGetsAMessage) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // The usual 80 x 24: tmux does not let a program resize its pane, so the request to grow goes
    // unanswered and the program says what to do.
    DemoPane pane(80, 24);
    ASSERT_TRUE(pane.wait_for("EXIT=2")) << pane.capture();
    EXPECT_NE(pane.capture_joined().find("the terminal has 80 columns and 24 rows and did not grow when asked; the "
                                         "screen needs at least 80 columns and 25 rows: enlarge the window (or the "
                                         "tmux pane) and start again"),
              std::string::npos)
        << pane.capture_joined();
    expect_restored(pane);
}

TEST(TerminalInTmux, RestoredOnEveryWayOut) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        char const* what;
        char const* keys;
        bool terminate;
        char const* exit;
    };
    const Case kCases[] = {
        {"Ctrl-C as Ctrl-Break without a handler", "C-c", false, "EXIT=1"},
        {"SIGTERM from outside", nullptr, true, "EXIT=143"},
        {"a fatal signal (abort)", "!", false, "EXIT=134"},
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.what);
        DemoPane pane(100, 30);
        ASSERT_TRUE(pane.wait_for("Terminal-Probe")) << pane.capture();
        if (c.keys) pane.send(c.keys);
        if (c.terminate) shell_output("kill -TERM " + pane.pid());
        ASSERT_TRUE(pane.wait_for(c.exit)) << pane.capture();
        expect_restored(pane);
    }
}

}  // namespace
