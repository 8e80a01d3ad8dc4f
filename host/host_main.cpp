// The shared main(): settings, the host PC, the terminal, the keyboard's state file.
//
// Every executable of the suite is this function around its program: it reads the GLYPHDECK_ settings,
// builds the virtual PC with DOS files in the process's working directory, takes the user's keys from
// the terminal (raw mode) or from a pipe, loads the emulated keyboard's memory from its state file and
// attaches it to the cable under the keyboard's lock, runs the program, and saves the keyboard's memory
// as it changes and on every way out: returning, exit_program (Ctrl-Break included), and the ending
// signals (host/keyboard_session.h, host/signals.h).
#include "host/host_main.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/cable_bridge.h"
#include "host/host_encoding.h"
#include "host/keyboard_session.h"
#include "host/signals.h"
#include "host/trace_file.h"
#include "pc/user_io/user_io.h"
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

// Passes the program's console output on and remembers whether it ended a line: on a terminal the
// shell's prompt then starts on a line of its own, as the DOS shell's did after every program.
class LineEndWatch final : public pc::ConsoleOutput {
public:
    explicit LineEndWatch(pc::ConsoleOutput& to) : to_(to) {}
    void write(std::string_view bytes) override {
        if (!bytes.empty()) mid_line_ = bytes.back() != '\n';
        to_.write(bytes);
    }
    void flush() override { to_.flush(); }
    bool mid_line() const { return mid_line_; }

private:
    pc::ConsoleOutput& to_;
    bool mid_line_ = false;
};

// Whether the working directory holds `name`, in any case (as the DOS files find it).
bool in_working_directory(std::string const& name) {
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(".", error)) {
        std::string found = entry.path().filename().string();
        if (found.size() == name.size() && std::equal(found.begin(), found.end(), name.begin(), [](char a, char b) {
                return std::tolower(a) == std::tolower(b);
            }))
            return true;
    }
    return false;
}

// Where the installed suite keeps the editor's files: share/glyphdeck beside the program's bin (so an
// installation moved to another prefix, or unpacked from the package, names its own), else the place
// the build was configured for.
std::string installed_data_dir() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = program.parent_path().parent_path() / "share" / "glyphdeck";
        if (std::filesystem::is_regular_file(beside / "deckedit.par", error)) return beside.string();
    }
    return GLYPHDECK_DATA_DIR;
}

}  // namespace

int run(int argc, char** argv, pc::Program program, Options options) {
    // One heap for every thread: the saver and the signal thread allocate little, and an arena of their
    // own (64 MB of address space mapped and trimmed at their first allocation) made a short run wait
    // for it when they ended.
    (void)::mallopt(M_ARENA_MAX, 1);
    std::string const name = program_name(argv);
    // The program sees its arguments in code page 437, as on DOS (host_encoding.h).
    HostCharset const charset = host_charset_from_environment();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argument_to_cp437(argv[i], charset));

    auto settings = pc::read_machine_settings(environment);
    if (!settings.ok()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), settings.error.c_str());
        return 2;
    }

    // Signals are taken by a watcher thread from here on (host/signals.h); files the program leaves
    // behind are named when one ends it.
    // A program on the emulated keyboard with its input and output as streams (none of the three a
    // terminal, no real keyboard's port) starts the watcher's thread only when it may block (a wait for
    // the user, a blocking read) or has run for a save interval; until then its host checks take a
    // signal themselves, and the end of the run takes one that came after the last check, each with the
    // watcher's outcome (RunEnd::check). A short run (a usage error, a command or two, a load of a few
    // milliseconds) starts and ends no watcher. On a terminal (whose output a user may hold with
    // Ctrl-S) and bridged, a program may block before its first check: it has the watcher from here.
    pc::DosFiles* dos_files = nullptr;
    bool const stdin_terminal = isatty(STDIN_FILENO) != 0;
    char const* const cable_setting = environment("GLYPHDECK_CABLE");
    bool const watch_later = options.keyboard == KeyboardUse::Attached && options.console == ConsoleUse::Stream &&
                             !stdin_terminal && isatty(STDOUT_FILENO) == 0 && isatty(STDERR_FILENO) == 0 &&
                             (cable_setting == nullptr || *cable_setting == '\0');
    RunEnd ending(
        name,
        [&options, &dos_files]() -> std::string {
            if (options.left_behind == nullptr || dos_files == nullptr) return {};
            return options.left_behind(dos_files->current_host_directory());
        },
        watch_later ? SignalWatch::Start::Later : SignalWatch::Start::Now);

    // A real keyboard's port in place of the emulated keyboard (GLYPHDECK_CABLE, host/cable_bridge.h): its
    // lock, before anything touches the terminal. Only the AT interface reaches one.
    std::optional<OpenedPort> port;
    std::string const cable_path = cable_setting != nullptr ? cable_setting : "";
    if (options.keyboard == KeyboardUse::Attached && !cable_path.empty()) {
        auto const interface =
            settings.config.keyboard_interface.value_or(pc::interface_for_model_byte(settings.config.model_byte));
        if (interface != cable::Path::At) {
            std::fprintf(stderr,
                         "%s: GLYPHDECK_CABLE: a real keyboard is reached only through the AT interface; this machine "
                         "has the %s interface: set GLYPHDECK_MACHINE=FC (and GLYPHDECK_INTERFACE=at), or unset "
                         "GLYPHDECK_CABLE for the emulated keyboard\n",
                         name.c_str(), interface == cable::Path::Xt ? "XT" : "Model 30");
            return 2;
        }
        std::string error;
        bool busy = false;
        port = open_cable_port(cable_path, name, error, busy);
        if (!port) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s: GLYPHDECK_CABLE: %s: %s\n", name.c_str(), cable_path.c_str(), port->found.c_str());
    }

    // The keyboard, before anything touches the terminal: its lock (a second program stops here), then
    // its memory (a damaged or read-only state file stops here too). A bridged program keeps no state
    // file: the keyboard's memory is in the keyboard.
    std::unique_ptr<KeyboardSession> session;
    if (options.keyboard == KeyboardUse::Attached && !port) {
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

    // The console: the terminal in raw mode when standard input is one, else the bytes of the pipe. A
    // screen program whose command line does not fit runs without the terminal: it shows its usage and
    // ends without reading a key.
    bool const screen = options.console == ConsoleUse::Screen;
    bool const usage_only = screen && options.arguments_fit != nullptr && !options.arguments_fit(args);
    std::unique_ptr<term::Terminal> terminal;
    std::unique_ptr<pc::UserInput> stream_input;
    std::unique_ptr<pc::ConsoleOutput> stream_output;
    if (usage_only) {
        auto ended = std::make_unique<pc::ScriptedInput>();
        ended->push_end();
        stream_input = std::move(ended);
        stream_output = std::make_unique<pc::StreamOutput>(STDOUT_FILENO);
    } else if (stdin_terminal || screen) {
        std::string error;
        terminal = term::Terminal::open(term::TerminalOptions{.screen = screen}, error);
        if (!terminal) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            ending.claim();
            return 2;
        }
        // A signal from here on gives the terminal back (the whole of it once the screen is up).
        ending.set_restore([&terminal] { terminal->restore(); });
        // A terminal without colours shows the monochrome screen, unless the display is set explicitly.
        char const* display = environment("GLYPHDECK_DISPLAY");
        if (screen && terminal->colours() < 8 && (display == nullptr || *display == '\0'))
            settings.config.video_mode = 7;
    } else {
        stream_input = std::make_unique<pc::StreamInput>(STDIN_FILENO);
        auto output = std::make_unique<pc::StreamOutput>(STDOUT_FILENO);
        // A reader that does not keep up may hold the program in a write before its first host check:
        // the watcher then takes the signals.
        if (watch_later) output->set_before_blocking_write([&ending] { ending.watch(); });
        stream_output = std::move(output);
    }
    pc::UserInput& input = terminal ? static_cast<pc::UserInput&>(terminal->input()) : *stream_input;
    pc::ConsoleOutput& host_output = terminal ? terminal->output() : *stream_output;
    // Standard output leaves code page 437 for the locale's encoding.
    HostEncodingOutput encoded(host_output, charset);
    LineEndWatch output(encoded);

    pc::DosFiles::Config dos;
    dos.utf8_host_names = charset == HostCharset::Utf8;
    pc::DosFiles files(dos);
    dos_files = &files;
    pc::VirtualPc pc(settings.config, files, input, output);
    pc.set_stdin_is_console(terminal != nullptr);
    if (trace) pc.set_trace([&trace](std::span<const std::uint8_t> bytes) { trace->write(bytes); });
    if (session) {
        pc.attach_keyboard(&session->cable());
        // The saver's thread only when there is something to save while the program runs, or once it
        // has run for a save interval (the signal watcher keeps the time): a short run has one thread
        // less to start and end.
        session->start(LiveState::Saver::WhenNeeded);
    }
    // Inside the PC's waits, at a host-time pace (however long the wait, endless ones included): an
    // ending signal ends the program where it stands (not through its own Ctrl-Break handler, which
    // would undo the user's work; host/signals.h), and Ctrl-C typed on the terminal is Ctrl-Break.
    auto host_check = [&pc, &terminal, &ending] {
        ending.check();
        if (pending_end_signal() != 0) pc.exit_program(1);
        if (terminal && terminal->input().take_break()) pc.request_break();
    };
    pc.set_host_check(host_check);

    std::unique_ptr<term::TerminalScreen> terminal_screen;
    std::mutex screen_mutex;
    bool screen_given_back = false;
    if (screen) pc.set_console_on_screen(true);
    if (screen && terminal) {
        terminal_screen = std::make_unique<term::TerminalScreen>(
            pc, *terminal, term::display_for_video_mode(settings.config.video_mode));
    }
    // The screen drawn, unless the terminal was given back already (host/signals.h: whichever thread
    // gives it back, the screen is not drawn again after it).
    auto draw = [&terminal_screen, &screen_mutex, &screen_given_back] {
        if (!terminal_screen) return;
        std::lock_guard lock(screen_mutex);
        if (!screen_given_back) terminal_screen->refresh();
    };
    // Before the program waits for the user, or blocks in a read of a pipe, FIFO or device (a command
    // file fed line by line): the keyboard's changes to the saver, the screen drawn. Nothing it has
    // carried out waits unsaved while the program waits outside the keyboard.
    auto before_blocking = [&session, &draw, &ending] {
        ending.watch();
        if (session) session->idle();
        draw();
    };
    pc.set_before_wait(before_blocking);
    pc.set_before_blocking_read(before_blocking);
    if (terminal_screen) {
        pc.set_while_working(draw);
        terminal->set_on_resize(draw);
    }
    std::unique_ptr<CableBridge> bridge;
    if (port) {
        CableBridge::Options bridge_options{.port = cable_path,
                                            .set = port->set,
                                            .queue_limit = port->queue_limit,
                                            .answer_wait = port->answer_wait,
                                            .host_check = host_check,
                                            .while_waiting = draw};
        bridge = std::make_unique<CableBridge>(std::move(port->io), std::move(bridge_options));
        pc.attach_keyboard(bridge.get());
    }
    ending.set_restore([&] {
        std::lock_guard lock(screen_mutex);
        screen_given_back = true;
        if (terminal_screen) terminal_screen->finish();
        if (usage_only) {
            std::string const text =
                term::screen_text(pc.video_memory(), term::display_for_video_mode(settings.config.video_mode),
                                  term::charset_from_environment());
            host_output.write(text);
        }
        if (terminal) terminal->restore();
        output.flush();
    });

    int code = 0;
    std::string cable_failure;
    try {
        code = pc::run_program(program, pc, args);
    } catch (CableFailure const& failure) {
        // The port could not go on: the run ends here, said after the terminal is given back.
        cable_failure = failure.what();
        code = 1;
    }
    if (!cable_failure.empty()) {
        ending.claim();
        code = ending.finish(code);
        std::fprintf(stderr, "%s: %s\n", name.c_str(), cable_failure.c_str());
        return code;
    }

    // The terminal back, the keyboard saved; on a signal that came meanwhile, the process ends with it.
    ending.claim();
    code = ending.finish(code);

    if (!screen && output.mid_line() && isatty(STDOUT_FILENO)) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    // The editor reads its files from the working directory; say where the installed ones are.
    if (screen && code != 0 && !in_working_directory("deckedit.par")) {
        std::string installed = installed_data_dir();
        std::error_code none;
        if (std::filesystem::is_directory(installed, none))
            std::fprintf(stderr,
                         "%s: deckedit.par is not in this directory; the installed files are in %s "
                         "('glyphdeck-workdir' copies them here)\n",
                         name.c_str(), installed.c_str());
        else
            std::fprintf(stderr,
                         "%s: deckedit.par is not in this directory; 'glyphdeck-workdir' (tools/ in the source tree) "
                         "copies the editor's files here\n",
                         name.c_str());
    }
    return code;
}

}  // namespace glyph::host
