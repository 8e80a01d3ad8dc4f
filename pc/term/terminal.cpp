// The terminal session: raw mode, the alternate screen, and giving both back on every way out.
//
// References: termios(3) for raw mode; xterm's control sequences for the private modes used
// (invisible-island.net/xterm/ctlseqs/ctlseqs.html: 1049 alternate screen with saved cursor, 25 cursor
// visible, 7 auto-wrap; DECSCUSR "CSI 0 SP q" the terminal's own cursor shape); signal-safety(7) for
// what a signal handler may call (write, tcsetattr, sigaction, raise).
#include "pc/term/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "pc/term/terminfo.h"

namespace glyph::term {
namespace {

// Screen mode on: alternate screen, cursor hidden, no wrap at the right margin (the bottom right cell
// must not scroll the screen), cleared.
constexpr std::string_view kEnterScreen = "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[H\x1B[2J";
// Screen mode off: attributes and cursor shape as the terminal had them, wrap and cursor back, the
// normal screen again.
constexpr std::string_view kLeaveScreen = "\x1B[0m\x1B[0 q\x1B[?7h\x1B[?25h\x1B[?1049l";

// The signals after which the terminal must be given back: those that end a process from outside,
// and the fatal ones of a fault.
constexpr std::array<int, 9> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the signal handlers need; see terminal.h for why it is process-wide.
struct RestoreRecord {
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t resized = 0;
    int input_fd = -1;
    int output_fd = -1;
    termios saved{};
    std::array<char, 128> undo{};
    volatile sig_atomic_t undo_length = 0;
    volatile sig_atomic_t wake_fd = -1;
    std::array<struct sigaction, kSignals.size()> previous{};
    struct sigaction previous_winch {};
    bool atexit_registered = false;
};
RestoreRecord g_record;

void write_all(int fd, char const* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: only write and tcsetattr.
void restore_terminal() {
    if (!g_record.active) return;
    g_record.active = 0;
    int saved_errno = errno;
    write_all(g_record.output_fd, g_record.undo.data(), static_cast<std::size_t>(g_record.undo_length));
    ::tcsetattr(g_record.input_fd, TCSADRAIN, &g_record.saved);
    errno = saved_errno;
}

void uninstall_handlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g_record.previous[i], nullptr);
    ::sigaction(SIGWINCH, &g_record.previous_winch, nullptr);
}

void on_fatal_signal(int signal_number) {
    restore_terminal();
    // Put back what was there before and raise the signal again: the process ends (or a sanitizer
    // reports) exactly as without us.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == signal_number) ::sigaction(signal_number, &g_record.previous[i], nullptr);
    ::raise(signal_number);
}

void on_resize(int) {
    g_record.resized = 1;
    if (g_record.wake_fd >= 0) {
        int saved_errno = errno;
        char const byte = 'w';
        // Non-blocking: a full pipe already wakes the reader.
        (void)!::write(g_record.wake_fd, &byte, 1);
        errno = saved_errno;
    }
}

// The terminal's size, if it says.
std::optional<std::pair<int, int>> window_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return std::pair<int, int>{size.ws_col, size.ws_row};
    return std::nullopt;
}

bool big_enough(std::pair<int, int> size) { return size.first >= kScreenColumns && size.second >= kScreenRows; }

// A terminal under 80 x 25 is asked to grow to at least that (XTWINOPS "CSI 8 ; height ; width t",
// invisible-island.net/xterm/ctlseqs/ctlseqs.html, "Window manipulation"); many terminals honour it,
// others ignore it (xterm's allowWindowOps, tmux). Then its real size is read again until it fits or
// `timeout` has passed. Returns the size last seen.
std::pair<int, int> ask_to_grow(int fd, std::pair<int, int> size, std::chrono::milliseconds timeout) {
    std::string const request = "\x1B[8;" + std::to_string(std::max(size.second, kScreenRows)) + ";" +
                                std::to_string(std::max(size.first, kScreenColumns)) + "t";
    write_all(fd, request.data(), request.size());
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto now = window_size(fd)) size = *now;
        if (big_enough(size)) break;
    }
    return size;
}

void on_exit() { restore_terminal(); }

void append_undo(std::string_view bytes) {
    auto length = static_cast<std::size_t>(g_record.undo_length);
    if (length + bytes.size() > g_record.undo.size()) return;
    std::memcpy(g_record.undo.data() + length, bytes.data(), bytes.size());
    g_record.undo_length = static_cast<sig_atomic_t>(length + bytes.size());
}

}  // namespace

Terminal::Terminal(TerminalOptions const& options)
    : options_(options), input_(options.input_fd), output_(options.output_fd) {}

std::unique_ptr<Terminal> Terminal::open(TerminalOptions const& options, std::string& error) {
    if (!::isatty(options.input_fd)) {
        error = "the keyboard input is not a terminal";
        return nullptr;
    }
    if (options.screen && !::isatty(options.output_fd)) {
        error = "the screen needs standard output on a terminal";
        return nullptr;
    }
    if (g_record.active) {
        error = "the terminal is already in use";
        return nullptr;
    }
    int colours = 0;
    TerminalKind const kind = look_up_terminal(options.term != nullptr ? options.term : std::getenv("TERM"));
    if (options.screen) {
        if (!kind.refusal.empty()) {
            error = kind.refusal;
            return nullptr;
        }
        colours = kind.colours;
        if (auto size = window_size(options.output_fd); size && !big_enough(*size)) {
            auto const grown = ask_to_grow(options.output_fd, *size, options.grow_timeout);
            if (!big_enough(grown)) {
                error = "the terminal has " + std::to_string(grown.first) + " columns and " +
                        std::to_string(grown.second) +
                        " rows and did not grow when asked; the screen needs at least " +
                        std::to_string(kScreenColumns) + " columns and " + std::to_string(kScreenRows) +
                        " rows: enlarge the window (or the tmux pane) and start again";
                return nullptr;
            }
        }
    }
    termios saved{};
    if (::tcgetattr(options.input_fd, &saved) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return nullptr;
    }

    std::unique_ptr<Terminal> terminal(new Terminal(options));
    terminal->colours_ = colours;
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        terminal->wake_read_ = wake[0];
        terminal->wake_write_ = wake[1];
    }
    g_record.wake_fd = terminal->wake_write_;
    g_record.input_fd = options.input_fd;
    g_record.output_fd = options.output_fd;
    g_record.saved = saved;
    g_record.undo_length = 0;
    g_record.resized = 0;
    if (options.screen) append_undo(kLeaveScreen);
    g_record.active = 1;

    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // A signal the process was started with ignored (trap '' INT) stays ignored.
        ::sigaction(kSignals[i], nullptr, &g_record.previous[i]);
        if (g_record.previous[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, &g_record.previous_winch);
    if (!g_record.atexit_registered) {
        std::atexit(on_exit);
        g_record.atexit_registered = true;
    }

    // Raw mode: bytes one by one, no echo, no line editing, Ctrl-C, Ctrl-\ and Ctrl-Z as keys, no
    // flow control, CR kept as CR so Enter and Ctrl+Enter (LF) stay apart. Output processing stays on,
    // so a program's "\n" still starts a new line in stream mode.
    termios raw = saved;
    raw.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK));
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(options.input_fd, TCSANOW, &raw) != 0) {
        error = std::string("cannot put the terminal into raw mode: ") + std::strerror(errno);
        terminal->restore();
        return nullptr;
    }

    // A terminal without ANSI control sequences (TERM=dumb) would show the query as text: not asked.
    if (options.keyboard_protocol && kind.refusal.empty() && ::isatty(options.output_fd)) {
        // The pop must come first when undoing, before the alternate screen is left.
        std::string undo(g_record.undo.data(), static_cast<std::size_t>(g_record.undo_length));
        if (terminal->input_.negotiate_keyboard_protocol(options.output_fd, options.reply_timeout)) {
            terminal->kitty_pushed_ = true;
            g_record.undo_length = 0;
            append_undo(kKittyPop);
            append_undo(undo);
        }
    }
    if (options.screen) write_all(options.output_fd, kEnterScreen.data(), kEnterScreen.size());
    return terminal;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() {
    if (restored_) return;
    restored_ = true;
    restore_terminal();
    uninstall_handlers();
    g_record.wake_fd = -1;
    input_.set_wake(-1, {});
    for (int* fd : {&wake_read_, &wake_write_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void Terminal::set_on_resize(std::function<void()> hook) {
    if (wake_read_ >= 0 && !restored_) input_.set_wake(wake_read_, std::move(hook));
}

std::pair<int, int> Terminal::size() const {
    return window_size(options_.output_fd).value_or(std::pair<int, int>{kScreenColumns, kScreenRows});
}

bool Terminal::take_resized() {
    if (!g_record.resized) return false;
    g_record.resized = 0;
    return true;
}

}  // namespace glyph::term
