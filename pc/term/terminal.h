// The terminal session: the user's terminal taken over for one program run and given back as it was.
//
// Opening puts the terminal into raw mode (keys arrive one by one, unechoed, Ctrl-C as a key rather
// than a signal), negotiates the kitty keyboard protocol where the terminal has it, and in screen mode
// switches to the alternate screen with the cursor hidden and line wrap off. Everything is undone by
// restore(): on destruction, at std::exit, on SIGINT, SIGTERM, SIGHUP and SIGQUIT sent from outside,
// and on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), after which the signal is raised
// again with its previous handler so the process ends as it would have. In screen mode restoring
// leaves the alternate screen, so the messages a program prints at its end are written to the normal
// screen and stay visible.
//
// Only one Terminal is open at a time: the signal handlers have no instance to reach, so what they
// need (the descriptor, the saved modes, the bytes that undo the screen) is kept in one process-wide
// record, written before the handlers are installed and read only by them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "pc/user_io/user_io.h"
#include "pc/term/terminal_input.h"

namespace glyph::term {

// The text screen's size: the smallest terminal screen mode works in.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct TerminalOptions {
    int input_fd = 0;
    int output_fd = 1;
    // Screen mode: the alternate screen, cursor hidden, no line wrap; needs 80 x 25.
    bool screen = false;
    // Ask for the kitty keyboard protocol (not on a terminal that terminfo does not know as an ANSI
    // one, such as TERM=dumb: it would print the query).
    bool keyboard_protocol = true;
    // How long to wait for the terminal's answer to a query (the keyboard protocol's, then the device
    // attributes'). Terminals answer within a millisecond, and over a remote link within its round trip;
    // one that does not answer at all (some consoles, a serial line) would hold the program's start for
    // the whole wait, so the wait is short: an answer that comes later is read and dropped as the answer
    // it is, never taken for keys, and the run goes without the keyboard protocol.
    std::chrono::milliseconds reply_timeout{50};
    // Screen mode on a terminal under 80 x 25: how long to wait for it to grow after asking it to.
    std::chrono::milliseconds grow_timeout{500};
    // Screen mode: the terminal's name as TERM gives it, looked up in terminfo (null: TERM from the
    // environment).
    char const* term = nullptr;
};

class Terminal {
public:
    // Takes the terminal over. Null, with a message for the user in `error`, when it cannot: input or
    // output is not a terminal, another Terminal is open, or (screen mode) terminfo does not know it as
    // a terminal with ANSI cursor addressing, or it is smaller than 80 x 25 and did not grow when asked
    // to (XTWINOPS "CSI 8 ; rows ; columns t").
    static std::unique_ptr<Terminal> open(TerminalOptions const& options, std::string& error);
    ~Terminal();
    Terminal(Terminal const&) = delete;
    Terminal& operator=(Terminal const&) = delete;

    // Gives the terminal back as it was found; later calls do nothing.
    void restore();

    TerminalInput& input() { return input_; }
    // Writes to the terminal, each write at once.
    pc::ConsoleOutput& output() { return output_; }
    bool screen() const { return options_.screen; }
    bool keyboard_protocol() const { return kitty_pushed_; }
    // Columns and rows of the terminal now (80 x 25 when it does not say).
    std::pair<int, int> size() const;
    // True once after the terminal's size changed (SIGWINCH): the screen should be drawn anew.
    bool take_resized();
    // Called as soon as the size changes while the program waits for a key (from inside the input's
    // wait), so that the screen is drawn anew at once.
    void set_on_resize(std::function<void()> hook);
    // The terminal's colours as terminfo gives them (screen mode; 0: none).
    int colours() const { return colours_; }

private:
    Terminal(TerminalOptions const& options);

    TerminalOptions options_;
    TerminalInput input_;
    pc::StreamOutput output_;
    bool kitty_pushed_ = false;
    bool restored_ = false;
    int colours_ = 0;
    // The self-pipe the resize handler writes to, so that a wait on the terminal wakes up.
    int wake_read_ = -1;
    int wake_write_ = -1;
};

}  // namespace glyph::term
