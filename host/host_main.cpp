// The shared main(): settings, the host PC, the terminal, the keyboard's state file.
//
// Every executable of the suite is this function around its program: it reads the GLYPHDECK_ settings,
// builds the virtual PC with DOS files in the process's working directory, takes the user's keys from
// the terminal (raw mode) or from a pipe, loads the emulated keyboard's memory from its state file and
// attaches it to the cable under the keyboard's lock, runs the program, and saves the keyboard's memory
// as it changes and on every way out: returning, exit_program (Ctrl-Break included), and the ending
// signals (host/keyboard_session.h, host/signals.h).
#include "host/host_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/keyboard_session.h"
#include "pc/console/console.h"
#include "pc/dos/dos_files.h"
#include "pc/settings.h"
#include "pc/term/terminal.h"
#include "pc/term/terminal_screen.h"
#include "pc/virtual_pc.h"

namespace glyph::host {

namespace {

const char* environment(const char* name) { return std::getenv(name); }

std::string program_name(char** argv) {
    std::string name = argv[0] != nullptr ? argv[0] : "deck";
    auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The link trace: one line per send_sequence call, the bytes as two-digit upper-case hexadecimal
// separated by single blanks; an empty line for a call without bytes.
class TraceFile {
public:
    TraceFile(std::FILE* file, std::string program, std::string path)
        : file_(file), program_(std::move(program)), path_(std::move(path)) {}
    ~TraceFile() {
        if (file_ != nullptr && std::fclose(file_) != 0) report();
    }
    void write(std::span<const std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) std::fprintf(file_, i == 0 ? "%02X" : " %02X", bytes[i]);
        std::fputc('\n', file_);
        if (std::fflush(file_) != 0 || std::ferror(file_)) report();
    }

private:
    // A trace that cannot be written (a full disk) is said once; the program runs on.
    void report() {
        if (reported_) return;
        reported_ = true;
        std::fprintf(stderr, "%s: GLYPHDECK_TRACE: cannot write to '%s': %s; the trace is incomplete\n",
                     program_.c_str(), path_.c_str(), std::strerror(errno));
    }

    std::FILE* file_;
    std::string program_, path_;
    bool reported_ = false;
};

}  // namespace

int run(int argc, char** argv, pc::Program program, Options options) {
    std::string const name = program_name(argv);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    auto settings = pc::read_machine_settings(environment);
    if (!settings.ok()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), settings.error.c_str());
        return 2;
    }

    // Signals are taken by a watcher thread from here on (host/signals.h); files the program leaves
    // behind are named when one ends it.
    pc::DosFiles* dos_files = nullptr;
    RunEnd ending(name, [&options, &dos_files]() -> std::string {
        if (options.left_behind == nullptr || dos_files == nullptr) return {};
        return options.left_behind(dos_files->current_host_directory());
    });

    // The keyboard, before anything touches the terminal: its lock (a second program stops here), then
    // its memory (a damaged or read-only state file stops here too).
    std::unique_ptr<KeyboardSession> session;
    if (options.keyboard == KeyboardUse::Attached) {
        std::string error;
        session = KeyboardSession::open(name, error);
        if (!session) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return 2;
        }
        ending.set_session(session.get());
    }

    std::unique_ptr<TraceFile> trace;
    if (const char* trace_path = environment("GLYPHDECK_TRACE"); trace_path != nullptr && *trace_path != '\0') {
        std::FILE* file = std::fopen(trace_path, "a");
        if (file == nullptr) {
            std::fprintf(stderr, "%s: GLYPHDECK_TRACE: cannot open '%s' for appending\n", name.c_str(), trace_path);
            ending.claim();  // from here this thread ends the process, a signal's watcher no more
            return 2;
        }
        trace = std::make_unique<TraceFile>(file, name, trace_path);
    }

    // The console: the terminal in raw mode when standard input is one, else the bytes of the pipe.
    bool const screen = options.console == ConsoleUse::Screen;
    std::unique_ptr<term::Terminal> terminal;
    std::unique_ptr<pc::UserInput> stream_input;
    std::unique_ptr<pc::ConsoleOutput> stream_output;
    if (isatty(STDIN_FILENO) || screen) {
        std::string error;
        terminal = term::Terminal::open(term::TerminalOptions{.screen = screen}, error);
        if (!terminal) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            ending.claim();
            return 2;
        }
        // A signal from here on gives the terminal back (the whole of it once the screen is up).
        ending.set_restore([&terminal] { terminal->restore(); });
    } else {
        stream_input = std::make_unique<pc::StreamInput>(STDIN_FILENO);
        stream_output = std::make_unique<pc::StreamOutput>(STDOUT_FILENO);
    }
    pc::UserInput& input = terminal ? static_cast<pc::UserInput&>(terminal->input()) : *stream_input;
    pc::ConsoleOutput& output = terminal ? terminal->output() : *stream_output;

    pc::DosFiles files;
    dos_files = &files;
    pc::VirtualPc pc(settings.config, files, input, output);
    pc.set_stdin_is_console(terminal != nullptr);
    if (trace) pc.set_trace([&trace](std::span<const std::uint8_t> bytes) { trace->write(bytes); });
    if (session) {
        pc.attach_keyboard(&session->cable());
        session->start();
    }

    std::unique_ptr<term::TerminalScreen> terminal_screen;
    std::mutex screen_mutex;
    bool screen_given_back = false;
    if (screen) {
        terminal_screen = std::make_unique<term::TerminalScreen>(
            pc, *terminal, term::display_for_video_mode(settings.config.video_mode));
        pc.set_console_on_screen(true);
    }
    // Before the program waits for the user: the keyboard's changes to the saver, the screen drawn.
    pc.set_before_wait([&session, &terminal_screen, &screen_mutex, &screen_given_back] {
        if (session) session->idle();
        if (!terminal_screen) return;
        std::lock_guard lock(screen_mutex);
        if (!screen_given_back) terminal_screen->refresh();
    });

    // Whichever thread gives the terminal back (host/signals.h), the screen is not drawn again after it.
    ending.set_restore([&terminal_screen, &terminal, &output, &screen_mutex, &screen_given_back] {
        std::lock_guard lock(screen_mutex);
        screen_given_back = true;
        if (terminal_screen) terminal_screen->finish();
        if (terminal) terminal->restore();
        output.flush();
    });

    int code = pc::run_program(program, pc, args);

    // The terminal back, the keyboard saved; on a signal that came meanwhile, the process ends with it.
    ending.claim();
    code = ending.finish(code);
    return code;
}

}  // namespace glyph::host
